#include "last_outcome.h"

#include <array>

#include "NorvikReader.h"

namespace norvik::tools {
namespace {
constexpr int kSentenceSize = 512;
}

bool lastExportDone() {
    char word[16];
    return GetLastOutcome(NORVIK_OUTCOME_WORD, word, sizeof word) == NORVIK_OUTCOME_DONE;
}

QString lastOutcomeSentence() {
    std::array<char, kSentenceSize> sentence{};
    GetLastOutcome(NORVIK_OUTCOME_SENTENCE, sentence.data(), static_cast<std::int32_t>(sentence.size()));
    return QString::fromUtf8(sentence.data());
}

}  // namespace norvik::tools
