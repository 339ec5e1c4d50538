#pragma once

#include "core/worker.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace tarnwick::coach {

// What every account action reports: the session token afterwards and the account
// object from the service (both empty after signing out).
struct AccountResult {
    QString token;
    QJsonObject account;
};

// Performs one cloud account request on its own thread: "register", "sign_in",
// "sign_out", "rename" or "me" (any other action reads the account). Emits exactly one
// of `done` or `failed` (the service's message, in `language`, as detail).
class AccountWorker : public Worker {
    Q_OBJECT

public:
    AccountWorker(const QString& action, const QString& server_url, const QString& language,
                  const QString& username = {}, const QString& password = {},
                  const QString& token = {}, QObject* parent = nullptr);

signals:
    void done(const tarnwick::coach::AccountResult& result);

protected:
    void work() override;

private:
    QString action_;
    QString server_url_;
    QString language_;
    QString username_;
    QString password_;
    QString token_;
};

} // namespace tarnwick::coach

Q_DECLARE_METATYPE(tarnwick::coach::AccountResult)
