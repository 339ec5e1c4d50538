#include "core/coach/account_worker.h"

#include "core/coach/cloud_client.h"

namespace tarnwick::coach {

AccountWorker::AccountWorker(const QString& action, const QString& server_url,
                             const QString& language, const QString& username,
                             const QString& password, const QString& token, QObject* parent)
    : Worker(parent), action_(action), server_url_(server_url), language_(language),
      username_(username), password_(password), token_(token) {
    qRegisterMetaType<AccountResult>();
}

void AccountWorker::work() {
    AccountResult result;
    if (action_ == QLatin1String("register")) {
        const QJsonObject reply = register_account(server_url_, username_, password_, language_);
        result = {reply.value(QStringLiteral("token")).toString(),
                  reply.value(QStringLiteral("account")).toObject()};
    } else if (action_ == QLatin1String("sign_in")) {
        const QJsonObject reply = sign_in(server_url_, username_, password_, language_);
        result = {reply.value(QStringLiteral("token")).toString(),
                  reply.value(QStringLiteral("account")).toObject()};
    } else if (action_ == QLatin1String("sign_out")) {
        sign_out(server_url_, token_, language_);
    } else if (action_ == QLatin1String("rename")) {
        result = {token_, rename(server_url_, token_, username_, language_)};
    } else {
        result = {token_, fetch_account(server_url_, token_, language_)};
    }
    emit done(result);
}

} // namespace tarnwick::coach
