#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace tarnwick {

// One window per data folder: the first start claims it and listens; a later start with
// the same folder tells the first to come to the front and ends, so two windows never
// write the same profile, settings and puzzle store. Claimed through a lock file in the
// data folder (a start whose holder died takes it over) and a local socket named after
// the folder.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString data_folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process now owns the folder; false when another one does and has
    // been asked to show itself, and to open `file` when one is given (or could not be
    // reached in `wait_ms`).
    bool claim(int wait_ms = 3000, const QString& file = {});

    static QString server_name(const QString& data_folder);

signals:
    // A later start asked to see the window.
    void activation_requested();
    // A later start was given a file to open (`tarnwick FILE` with the window running).
    void open_requested(const QString& file);

private:
    bool notify_owner(int wait_ms, const QString& file);

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace tarnwick
