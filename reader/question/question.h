// The clock warning: the library's only user interface.
#pragma once

#include "NorvikReader.h"

namespace norvik::question {

// The host's question handler (SetQuestionHandler); null: the platform's
// default.
void setQuestionHandler(NorvikQuestionHandler handler);

// The warning text in UTF-8, as the issue exports show it.
extern const char* const kClockWarningText;

// Asks the host's question handler, or the platform's default, and waits for
// the answer, which is not used.
void showClockWarning();

// Platform default when the host registered no handler: a Yes/No box on
// Windows, one line on standard error elsewhere.
void platformQuestion(const char* caption, const char* text);

}  // namespace norvik::question
