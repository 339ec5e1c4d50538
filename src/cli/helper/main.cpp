/*
 * Runs the command named by the first argument and returns its exit code, or 2 when the name is
 * missing or unknown.
 */
#include "app/dotenv.h"
#include "cli/command.h"

#include <QCoreApplication>
#include <cstdio>

// What tarnwick-cli hands over: the commands that need Qt Gui or Network.
int main(int argc, char** argv) {
    using namespace tarnwick::cli;
    tarnwick::load_dotenv();
    QCoreApplication app(argc, argv);
    // mid(1) drops the program name; takeFirst below then leaves only the command's own arguments.
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        print_usage(commands());
        return 2;
    }
    const QString name = args.takeFirst();
    if (const Command* command = find_command(name)) {
        return command->run(args);
    }
    std::fprintf(stderr, "tarnwick-cli: unknown command '%s' (see --help)\n",
                 name.toUtf8().constData());
    return 2;
}
