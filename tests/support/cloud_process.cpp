/*
 * Starts a child service process and learns its address from what it prints. The constructor
 * prepares the environment and command line, starts the binary, then waits until the listening
 * line appears, the process ends or 20 seconds pass. An empty url_ is how a failed start shows;
 * the destructor kills the child.
 */
#include "support/cloud_process.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

namespace tarnwick::test {

CloudProcess::CloudProcess(const QMap<QString, QString>& environment,
                           const QStringList& extra_arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it) {
        env.insert(it.key(), it.value());
    }
    process_.setProcessEnvironment(env);
    // A TW_BINARY_DIR environment variable, when set, wins over the directory compiled in.
    const QString binary = qEnvironmentVariable("TW_BINARY_DIR", QStringLiteral(TW_BINARY_DIR)) +
                           QStringLiteral("/tarnwick-cloud");
    // The address has to be read back from the output because port 0 leaves the choice of port
    // open.
    process_.start(binary, QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                       QStringLiteral("--database"), database(),
                                       QStringLiteral("--version-file"), version_file()} +
                               extra_arguments);
    if (!process_.waitForStarted(10000)) {
        return;
    }
    static const QRegularExpression listening(
        QStringLiteral("listening on (http://[0-9.]+:[0-9]+)"));
    QString output;
    QTest::qWaitFor(
        [&] {
            output += QString::fromUtf8(process_.readAllStandardOutput());
            const auto match = listening.match(output);
            if (match.hasMatch()) {
                url_ = match.captured(1);
            }
            // A child that exits early ends the wait at once.
            return !url_.isEmpty() || process_.state() == QProcess::NotRunning;
        },
        20000);
}

CloudProcess::~CloudProcess() {
    process_.kill();
    process_.waitForFinished(5000);
}

} // namespace tarnwick::test
