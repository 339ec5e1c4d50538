#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

#include <exception>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tarnwick");
    std::unique_ptr<QMainWindow> window;
    try {
        window = std::make_unique<QMainWindow>();
        window->setWindowTitle("Tarnwick");
        window->resize(1200, 800);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Tarnwick", QString::fromUtf8(e.what()));
        return 1;
    }
    window->show();
    return app.exec();
}
