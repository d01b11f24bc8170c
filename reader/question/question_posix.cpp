// Without a window system of its own the library writes the question as one
// line to standard error and goes on.
#include <cstdio>
#include <string>

#include "question/question.h"

namespace norvik::question {

void platformQuestion(const char* /*caption*/, const char* text) {
    std::string line;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\r') continue;
        line += (*c == '\n') ? ' ' : *c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace norvik::question
