#include "question/question.h"

#include <atomic>

#include "NorvikReader.h"

namespace norvik::question {

const char* const kClockWarningText =
    "电脑时钟有误需要重新设置!\r\n确保电脑的时间必须与实际时间相符\r\n";

namespace {
std::atomic<NorvikQuestionHandler> questionHandler{nullptr};
}

void setQuestionHandler(NorvikQuestionHandler handler) { questionHandler.store(handler); }

void showClockWarning() {
    // Loaded once into a local, so that the null check and the call use the same pointer even if
    // another thread registers a new handler in between.
    const NorvikQuestionHandler handler = questionHandler.load();
    if (handler != nullptr) {
        handler("", kClockWarningText);
    } else {
        platformQuestion("", kClockWarningText);
    }
}

}  // namespace norvik::question
