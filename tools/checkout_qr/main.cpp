// CheckoutQrTool: one window, run until it is closed.
#include <QApplication>

#include "checkout_qr_window.h"
#include "question_box.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    norvik::tools::installQuestionBox();
    // The form's font for the whole program: its boxes show Chinese text in
    // it, and no control is ever laid out in a default font first.
    QApplication::setFont(CheckoutQrWindow::windowFont());
    CheckoutQrWindow window;
    window.show();
    return application.exec();
}
