// The floor tarnwick-cli --help is held to: a program linked to Qt Core alone that starts
// the same application object and prints a line.
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("usage: %s\n", qPrintable(QCoreApplication::applicationName()));
    return 0;
}
