#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tarnwick::test {

// The tarnwick-cloud stand-in from the build folder, on a free port of 127.0.0.1 with a
// database of its own; killed when this goes. `url()` is empty when it did not start.
class CloudProcess {
public:
    explicit CloudProcess(const QMap<QString, QString>& environment = {});
    ~CloudProcess();
    CloudProcess(const CloudProcess&) = delete;
    CloudProcess& operator=(const CloudProcess&) = delete;

    QString url() const { return url_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString url_;
};

} // namespace tarnwick::test
