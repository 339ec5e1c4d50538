#include "app/dotenv.h"
#include "app/identity.h"
#include "app/resources.h"
#include "core/single_instance.h"
#include "data/paths.h"
#include "gui/main_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace {

bool asks_only_for_text(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything reads the environment (STOCKFISH_PATH, APPDATA).
    tarnwick::load_dotenv();
    // Printing the version or the options needs no screen, also where there is none.
    if (asks_only_for_text(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(tarnwick::APP_NAME);
    QApplication::setApplicationVersion(QString::fromLatin1(tarnwick::APP_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Chess game review, training and play against Stockfish."));
    parser.addVersionOption();
    parser.addHelpOption();
    parser.addPositionalArgument(
        QStringLiteral("file"), QStringLiteral("A PGN file to review, or a board picture to read."),
        QStringLiteral("[file]"));
    // --help lists the toolkit's own options too (--platform, --reverse, ...).
    QStringList arguments = QApplication::arguments();
    for (QString& argument : arguments) {
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help") ||
            argument == QLatin1String("-?")) {
            argument = QStringLiteral("--help-all");
        }
    }
    parser.process(arguments);
    const QStringList files = parser.positionalArguments();

    // A second start on the same data folder shows the running window instead of opening
    // a second writer of the same files.
    tarnwick::SingleInstance instance(tarnwick::data_dir());
    const QString file =
        files.isEmpty() ? QString() : QFileInfo(files.constFirst()).absoluteFilePath();
    if (!instance.claim(3000, file)) {
        return 0;
    }

    QApplication::setWindowIcon(QIcon(tarnwick::app_icon_path()));
    std::unique_ptr<tarnwick::gui::MainWindow> window;
    try {
        window = std::make_unique<tarnwick::gui::MainWindow>();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, tarnwick::APP_NAME, QString::fromUtf8(error.what()));
        return 1;
    }
    window->show();
    QObject::connect(&instance, &tarnwick::SingleInstance::activation_requested, window.get(),
                     [shown = window.get()] {
                         shown->setWindowState((shown->windowState() & ~Qt::WindowMinimized) |
                                               Qt::WindowActive);
                         shown->show();
                         shown->raise();
                         shown->activateWindow();
                     });
    QObject::connect(&instance, &tarnwick::SingleInstance::open_requested, window.get(),
                     &tarnwick::gui::MainWindow::open_path);
    if (!file.isEmpty()) {
        window->open_path(file);
    }
    const int exit_code = QApplication::exec();
    window.reset();
    // A worker that outlived its bounded wait at close may still run on its own thread;
    // tearing the toolkit down underneath it could crash the exit. Everything the program
    // keeps is written by now, so leave without further destruction.
    std::fflush(nullptr);
    std::_Exit(exit_code);
}
