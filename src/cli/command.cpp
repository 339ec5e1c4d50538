/*
 * Keeps the list of commands that registrars fill during static initialisation, and looks up or
 * prints its entries.
 */
#include "cli/command.h"

#include <algorithm>
#include <cstdio>

namespace tarnwick::cli {

std::vector<Command>& commands() {
    // Created on first call, so it exists whichever file's registrar runs first.
    static std::vector<Command> all;
    return all;
}

const Command* find_command(const QString& name) {
    for (const Command& c : commands()) {
        // If two commands share a name, the one registered first wins.
        if (name == QString::fromStdString(c.name)) {
            return &c;
        }
    }
    return nullptr;
}

void print_usage(std::vector<Command> listed) {
    std::sort(listed.begin(), listed.end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    std::printf("usage: tarnwick-cli COMMAND [ARGS...]\n\ncommands:\n");
    for (const Command& c : listed) {
        std::printf("  %-48s %s\n", c.usage.c_str(), c.summary.c_str());
    }
}

} // namespace tarnwick::cli
