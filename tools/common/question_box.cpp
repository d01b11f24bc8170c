#include "question_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "NorvikReader.h"

namespace norvik::tools {
namespace {

constexpr int32_t kAnswerYes = 6;
constexpr int32_t kAnswerNo = 7;

int32_t askWithBox(const char* caption, const char* text) {
    const QMessageBox::StandardButton answer =
        QMessageBox::question(QApplication::activeWindow(), QString::fromUtf8(caption), QString::fromUtf8(text),
                              QMessageBox::Yes | QMessageBox::No);
    return answer == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
}

}  // namespace

void installQuestionBox() { SetQuestionHandler(&askWithBox); }

}  // namespace norvik::tools
