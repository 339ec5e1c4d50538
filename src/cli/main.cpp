#include "app/dotenv.h"
#include "cli/command.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

namespace tarnwick::cli {

std::vector<Command>& commands() {
    static std::vector<Command> all;
    return all;
}

namespace {

void print_help() {
    auto& all = commands();
    std::sort(all.begin(), all.end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    std::printf("usage: tarnwick-cli COMMAND [ARGS...]\n\ncommands:\n");
    for (const Command& c : all) {
        std::printf("  %-48s %s\n", c.usage.c_str(), c.summary.c_str());
    }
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
        print_help();
        return args.isEmpty() ? 2 : 0;
    }
    const QString name = args.takeFirst();
    for (const Command& c : commands()) {
        if (name == QString::fromStdString(c.name)) {
            return c.run(args);
        }
    }
    std::fprintf(stderr, "tarnwick-cli: unknown command '%s' (see --help)\n",
                 name.toUtf8().constData());
    return 2;
}
