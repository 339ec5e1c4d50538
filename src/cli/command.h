#pragma once

#include <QStringList>
#include <string>
#include <vector>

namespace tarnwick::cli {

// A sub-command of tarnwick-cli. `run` gets the arguments after the command's name and
// returns the process exit code.
struct Command {
    std::string name;
    std::string usage;   // e.g. "perft DEPTH [--fen FEN]"
    std::string summary; // one line for --help
    int (*run)(const QStringList& args);
};

std::vector<Command>& commands();
// The registered command of that name, or null.
const Command* find_command(const QString& name);
// The --help text listing `listed`, sorted by name.
void print_usage(std::vector<Command> listed);

struct Registrar {
    explicit Registrar(Command command) { commands().push_back(std::move(command)); }
};

} // namespace tarnwick::cli

// Each command file registers itself; an executable links every file of its folder, so the
// registrations are never dropped.
#define TARNWICK_CLI_COMMAND(id, ...)                                                              \
    static const ::tarnwick::cli::Registrar tarnwick_cli_registrar_##id {                          \
        ::tarnwick::cli::Command {                                                                 \
            __VA_ARGS__                                                                            \
        }                                                                                          \
    }
