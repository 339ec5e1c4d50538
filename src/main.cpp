#include "app/dotenv.h"
#include "app/identity.h"
#include "app/resources.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QMessageBox>
#include <exception>
#include <memory>

namespace {

// Stands in until the real main window is built.
std::unique_ptr<QMainWindow> create_main_window() {
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(tarnwick::APP_NAME);
    window->resize(1200, 800);
    return window;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything reads the environment (STOCKFISH_PATH, APPDATA).
    tarnwick::load_dotenv();

    QApplication app(argc, argv);
    QApplication::setApplicationName(tarnwick::APP_NAME);
    QApplication::setWindowIcon(QIcon(tarnwick::app_icon_path()));

    std::unique_ptr<QMainWindow> window;
    try {
        window = create_main_window();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, tarnwick::APP_NAME, QString::fromUtf8(error.what()));
        return 1;
    }
    window->show();
    return app.exec();
}
