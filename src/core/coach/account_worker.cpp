/*
 * Runs one account request on the worker's thread and reports it as a token and an account object.
 * work() picks the client call by action_ and emits `done` once after it; a call that throws
 * leaves work() before that emit.
 */
#include "core/coach/account_worker.h"

#include "core/coach/cloud_client.h"

namespace tarnwick::coach {

AccountWorker::AccountWorker(AccountAction action, const QString& server_url,
                             const QString& language, const QString& username,
                             const QString& password, const QString& token, QObject* parent)
    : Worker(parent), action_(action), server_url_(server_url), language_(language),
      username_(username), password_(password), token_(token) {
    qRegisterMetaType<AccountResult>();
}

void AccountWorker::work() {
    AccountResult result;
    switch (action_) {
    case AccountAction::register_account:
    case AccountAction::sign_in: {
        const QJsonObject reply =
            action_ == AccountAction::sign_in
                ? sign_in(server_url_, username_, password_, language_)
                : register_account(server_url_, username_, password_, language_);
        // Both calls answer with the same two fields; a missing one reads as an empty string or
        // object.
        result = {reply.value(QStringLiteral("token")).toString(),
                  reply.value(QStringLiteral("account")).toObject()};
        break;
    }
    case AccountAction::sign_out:
        // The result stays empty, and `done` still follows when the request fails, as sign_out
        // swallows its errors.
        sign_out(server_url_, token_, language_);
        break;
    case AccountAction::rename:
        result = {token_, rename(server_url_, token_, username_, language_)};
        break;
    case AccountAction::me:
        result = {token_, fetch_account(server_url_, token_, language_)};
        break;
    }
    emit done(result);
}

} // namespace tarnwick::coach

#include "moc_account_worker.cpp"
