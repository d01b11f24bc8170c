// The handlers by which the library reaches its host: the trace of every
// report (link/trace.h) and the clock question (question/question.h).
#include "NorvikReader.h"
#include "link/trace.h"
#include "question/question.h"

extern "C" NORVIK_API void NORVIK_CALL SetTraceHandler(NorvikTraceHandler handler) {
    norvik::link::setTraceHandler(handler);
}

extern "C" NORVIK_API void NORVIK_CALL SetQuestionHandler(NorvikQuestionHandler handler) {
    norvik::question::setQuestionHandler(handler);
}
