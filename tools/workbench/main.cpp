// ReaderWorkbench: tries the library's exports on the wristband lying on the
// encoder, one button per export.
#include <QApplication>

#include "question_box.h"
#include "tool_start.h"
#include "workbench_window.h"

namespace {

constexpr const char* kHelp =
    "Usage: ReaderWorkbench\n"
    "The installer's workbench of the wristband encoder: tries the library's jobs on the wristband\n"
    "on the encoder (read, issue, clear, records, reader information, automatic issue). It opens\n"
    "one window; it takes no options but Qt's own (-platform NAME, ...).\n"
    "\n"
    "Environment: NORVIK_VIRTUAL_HID_DIR (the encoder simulator's folder instead of the USB\n"
    "encoder), NORVIK_CARD_LOGIN_CODE (the card-login code, else the site's settings file).\n"
    "See man ReaderWorkbench.\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = norvik::tools::answerBeforeWindow(argc, argv, "ReaderWorkbench", kHelp)) return *status;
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
