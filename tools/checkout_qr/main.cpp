// CheckoutQrTool: one window, run until it is closed.
#include <QApplication>

#include "checkout_qr_window.h"
#include "question_box.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    norvik::tools::installQuestionBox();
    CheckoutQrWindow window;
    window.show();
    return application.exec();
}
