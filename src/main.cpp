#include "app/dotenv.h"
#include "app/identity.h"
#include "app/resources.h"
#include "core/single_instance.h"
#include "data/paths.h"
#include "gui/main_window.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

int main(int argc, char** argv) {
    // Before anything reads the environment (STOCKFISH_PATH, APPDATA).
    tarnwick::load_dotenv();

    QApplication app(argc, argv);
    QApplication::setApplicationName(tarnwick::APP_NAME);
    QApplication::setWindowIcon(QIcon(tarnwick::app_icon_path()));

    // A second start on the same data folder shows the running window instead of opening
    // a second writer of the same files.
    tarnwick::SingleInstance instance(tarnwick::data_dir());
    if (!instance.claim()) {
        return 0;
    }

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
    const int exit_code = QApplication::exec();
    window.reset();
    // A worker that outlived its bounded wait at close may still run on its own thread;
    // tearing the toolkit down underneath it could crash the exit. Everything the program
    // keeps is written by now, so leave without further destruction.
    std::fflush(nullptr);
    std::_Exit(exit_code);
}
