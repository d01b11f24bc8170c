// The yardstick of the first-paint benchmark: a bare Qt window of the
// workbench's size with one label, and nothing else.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(779, 380);
    QLabel label(QStringLiteral("bare window"), &window);
    window.show();
    return QApplication::exec();
}
