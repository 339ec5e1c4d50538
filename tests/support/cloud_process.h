#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tarnwick::test {

// The tarnwick-cloud stand-in from the build tree, running as a child process on a free
// port of 127.0.0.1 with a database of its own, for as long as this object lives.
class CloudProcess {
public:
    explicit CloudProcess(const QMap<QString, QString>& environment = {},
                          const QStringList& extra_arguments = {});
    ~CloudProcess();
    CloudProcess(const CloudProcess&) = delete;
    CloudProcess& operator=(const CloudProcess&) = delete;

    // "http://127.0.0.1:<port>", empty when the service did not start.
    QString url() const { return url_; }
    QString database() const { return dir_.filePath(QStringLiteral("cloud.sqlite")); }
    QString version_file() const { return dir_.filePath(QStringLiteral("version.json")); }
    qint64 pid() const { return process_.processId(); }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString url_;
};

} // namespace tarnwick::test
