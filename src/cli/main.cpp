/*
 * Sends a command line to the help text, to a command built into this program or to the helper
 * program. Help is tested first. recognize is tried here and goes to the helper only if
 * recognize_here gives no exit code; the other helper commands go there directly. What remains is
 * looked up with find_command. A missing or unknown command ends with 2.
 */
#include "app/dotenv.h"
#include "cli/command.h"
#include "cli/helper_commands.h"
#include "cli/recognize_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

namespace tarnwick::cli {

namespace {

// Reads the same table as the help, so a command added to HELPER_COMMANDS is both listed and
// passed on.
bool is_helper_command(const QString& name) {
    for (const CommandText& text : HELPER_COMMANDS) {
        if (name == QLatin1String(text.name)) {
            return true;
        }
    }
    return false;
}

// Beside this program in a build or on Windows, in the private library folder when installed.
QString helper_path() {
    const QDir here(QCoreApplication::applicationDirPath());
    for (const QString& candidate : {here.filePath(HELPER_PROGRAM),
                                     here.filePath(QString("../lib/tarnwick/") + HELPER_PROGRAM)}) {
        // The first match wins, so a helper beside the program comes before an installed one.
        // cleanPath then turns /usr/bin/../lib/tarnwick into /usr/lib/tarnwick.
        if (QFileInfo(candidate).isExecutable()) {
            return QDir::cleanPath(candidate);
        }
    }
    return {};
}

// The helper takes over with the same arguments, standard streams and exit code.
int run_in_helper(const QStringList& args) {
    const QString helper = helper_path();
    if (helper.isEmpty()) {
        std::fprintf(stderr, "tarnwick-cli: %s is missing from this installation\n",
                     HELPER_PROGRAM);
        return 2;
    }
#if defined(Q_OS_UNIX)
    const QByteArray program = QFile::encodeName(helper);
    std::vector<QByteArray> encoded;
    encoded.reserve(size_t(args.size()));
    for (const QString& arg : args) {
        encoded.push_back(arg.toLocal8Bit());
    }
    // argv points into program and encoded, so both must stay unchanged until execv.
    std::vector<char*> argv{const_cast<char*>(program.constData())};
    for (QByteArray& arg : encoded) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // A successful execv discards whatever stdio still has buffered.
    std::fflush(stdout);
    ::execv(program.constData(), argv.data());
    // execv returns only when it fails.
    std::fprintf(stderr, "tarnwick-cli: cannot start %s: %s\n", program.constData(),
                 std::strerror(errno));
    return 2;
#else
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start(helper, args);
    if (!process.waitForStarted(-1)) {
        std::fprintf(stderr, "tarnwick-cli: cannot start %s: %s\n", qPrintable(helper),
                     qPrintable(process.errorString()));
        return 2;
    }
    process.waitForFinished(-1);
    // A helper that crashed has no meaningful exit code, so 1 stands in for it.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 1;
#endif
}

} // namespace
} // namespace tarnwick::cli

int main(int argc, char** argv) {
    using namespace tarnwick::cli;
    // The same environment as the GUI (STOCKFISH_PATH may come from .env).
    tarnwick::load_dotenv();
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args.first() == "--help" || args.first() == "-h" ||
        args.first() == "help") {
        std::vector<Command> listed = commands();
        for (const CommandText& text : HELPER_COMMANDS) {
            // These entries are only printed, so they need no function to run.
            listed.push_back(Command{text.name, text.usage, text.summary, nullptr});
        }
        print_usage(std::move(listed));
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == QLatin1String(RECOGNIZE.name)) {
        if (const std::optional<int> code = recognize_here(args)) {
            return *code;
        }
    }
    if (is_helper_command(args.first())) {
        return run_in_helper(args);
    }
    // The name is removed only now because the helper needs it among its arguments.
    const QString name = args.takeFirst();
    if (const Command* command = find_command(name)) {
        return command->run(args);
    }
    std::fprintf(stderr, "tarnwick-cli: unknown command '%s' (see --help)\n",
                 name.toUtf8().constData());
    return 2;
}
