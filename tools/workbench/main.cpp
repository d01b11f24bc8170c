// ReaderWorkbench: tries the library's exports on the wristband lying on the
// encoder, one button per export.
#include <QApplication>

#include "question_box.h"
#include "workbench_window.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The title names the program on the task bar and captions its error
    // boxes; set as the application name it stays out of the window caption.
    QApplication::setApplicationName(WorkbenchWindow::applicationTitle());
    norvik::tools::installQuestionBox();
    // The form's font for the whole program: the question box shows Chinese
    // text in it, and no control is ever laid out in a default font first.
    QApplication::setFont(WorkbenchWindow::windowFont());

    WorkbenchWindow window;
    window.show();
    return QApplication::exec();
}
