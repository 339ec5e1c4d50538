#pragma once

#include "core/worker.h"

#include <QByteArray>
#include <QString>

namespace tarnwick {

// Writes one file the player asked for through the checked atomic writer, off the GUI
// thread: `saved` on success, `failed` with the writer's reason (a full disk in the player's
// language) otherwise; the old file stays whole on failure.
class FileSaveWorker : public Worker {
    Q_OBJECT
public:
    FileSaveWorker(QString path, QByteArray content, QString language, QObject* parent = nullptr);

signals:
    void saved(const QString& path);

protected:
    void work() override;

private:
    QString path_;
    QByteArray content_;
    QString language_;
};

} // namespace tarnwick
