// An empty Qt Widgets window shown for a few seconds: the yardstick for the program's memory.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(400, 240);
    window.show();
    QTimer::singleShot(argc > 1 ? std::atoi(argv[1]) * 1000 : 3000, &application, &QApplication::quit);
    return application.exec();
}
