// CheckoutQrTool: one window, run until it is closed.
#include <QApplication>

#include "checkout_qr_window.h"
#include "question_box.h"
#include "tool_start.h"

namespace {

constexpr const char* kHelp =
    "Usage: CheckoutQrTool\n"
    "The checkout QR tool of the wristband encoder: reads, issues and clears a wristband, turns the\n"
    "checkout into a QR code and decodes a checkout text. It opens one window; it takes no options\n"
    "but Qt's own (-platform NAME, ...).\n"
    "\n"
    "The picture of the last code is PWD96.png beside the program, or, where that folder takes no\n"
    "files (an installed program), in the user's data folder ($XDG_DATA_HOME or\n"
    "~/.local/share, under norvik/CheckoutQrTool/); the window says where it saved it.\n"
    "\n"
    "Environment: NORVIK_VIRTUAL_HID_DIR (the encoder simulator's folder instead of the USB\n"
    "encoder), NORVIK_CARD_LOGIN_CODE (the card-login code, else the site's settings file).\n"
    "See man CheckoutQrTool.\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = norvik::tools::answerBeforeWindow(argc, argv, "CheckoutQrTool", kHelp)) return *status;
    QApplication application(argc, argv);
    norvik::tools::installQuestionBox();
    // The form's font for the whole program: its boxes show Chinese text in
    // it, and no control is ever laid out in a default font first.
    QApplication::setFont(CheckoutQrWindow::windowFont());
    CheckoutQrWindow window;
    window.show();
    return application.exec();
}
