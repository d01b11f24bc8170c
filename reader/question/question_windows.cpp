// The Windows default: the ANSI Yes/No box with the question icon, no owner
// and the text in code page 936, as hosts written for this encoder expect.
#include <string>

#include "question/question.h"
#include "system/win32_calls.h"

namespace norvik::question {
namespace {

std::string toCodePage936(const char* utf8) {
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (wideLength <= 0) return utf8;
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &wide[0], wideLength);
    const int length = WideCharToMultiByte(936, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return utf8;
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(936, 0, wide.c_str(), -1, &narrow[0], length, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(length - 1));
    return narrow;
}

}  // namespace

void platformQuestion(const char* caption, const char* text) {
    system::win32Calls().messageBox(nullptr, toCodePage936(text).c_str(), toCodePage936(caption).c_str(),
                                   MB_YESNO | MB_ICONQUESTION);
}

}  // namespace norvik::question
