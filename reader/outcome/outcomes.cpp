// The one table of what an outcome means: every word, sentence and remedy
// that the command line, the web agent and the Python and C# classes show
// for a result of the library comes from here.
#include "outcome/outcomes.h"

#include <cstdio>
#include <cstring>

#include "NorvikReader.h"
#include "outcome/guides.h"

namespace norvik::outcome {
namespace {


constexpr const char* kPlugRemedy =
    "plug the encoder in (USB) and wait a few seconds; run norvik doctor to see what this computer finds";
constexpr const char* kCableRemedy = "check the encoder's USB cable; unplug it, plug it in again and repeat the job";
constexpr const char* kOtherRefusalRemedy =
    "repeat the job with the wristband flat on the encoder; if it is refused again, try another wristband";
#if defined(_WIN32)
// NORVIK_GUIDE expands to a string literal, which the compiler joins to the pieces around it; its
// argument must therefore be a literal too, not a variable.
constexpr const char* kSetCodeRemedy =
    "write the site's card-login code into NorvikReader.ini beside the DLL, or set NORVIK_CARD_LOGIN_CODE (8 hex "
    "digits) for one program; see " NORVIK_GUIDE("deployment.md");
#else
constexpr const char* kSetCodeRemedy =
    "set the site's card-login code with: sudo norvik login-code set, or set NORVIK_CARD_LOGIN_CODE (8 hex digits) "
    "for one program; see " NORVIK_GUIDE("deployment.md");
#endif

// The kinds, in the order of their codes: the code is the command line's
// exit status. `data` says what of an export's data may be used.
struct Kind {
    std::int32_t outcome;
    const char* word;
    const char* remedy;  // the kind's own, where no cause or status says better
    DataUse data;
};
// Searched by code through kindOf, so no lookup relies on a row's position. An outcome that
// another table names needs a row here: without one its word and its fallback remedy come out
// empty and its data counts as unusable.
constexpr Kind kKinds[] = {
    {NORVIK_OUTCOME_DONE, "done", "", DataUse::All},
    {NORVIK_OUTCOME_FAILED, "failed", "repeat the job", DataUse::None},
    {NORVIK_OUTCOME_BAD_ARGUMENT, "bad-argument", "correct the argument and repeat the job", DataUse::None},
    {NORVIK_OUTCOME_NO_ENCODER, "no-encoder", kPlugRemedy, DataUse::None},
    {NORVIK_OUTCOME_NO_WRISTBAND, "no-wristband", "lay the wristband flat on the encoder and repeat the job", DataUse::None},
    {NORVIK_OUTCOME_REFUSED, "refused", kOtherRefusalRemedy, DataUse::None},
    {NORVIK_OUTCOME_WRONG_KIND, "wrong-kind", "lay a wristband of the kind this job needs on the encoder", DataUse::None},
    {NORVIK_OUTCOME_CLOCK, "clock", "set the PC's clock to the right time and repeat the job", DataUse::None},
    {NORVIK_OUTCOME_LOCKER_SET, "locker-set",
     "ask the guest whether anything was left in the locker, clear the locker number, then repeat the job", DataUse::None},
    {NORVIK_OUTCOME_PASSWORD_UNREAD, "password-unread",
     "the wristband is cleared already: lay it on the encoder again and read its password alone",
     DataUse::ClearedNumber},
    {NORVIK_OUTCOME_CHECK_BYTE, "check-byte", "scan or type the checkout text again", DataUse::None},
    {NORVIK_OUTCOME_LINK, "link", kCableRemedy, DataUse::None},
    {NORVIK_OUTCOME_BAD_DATA, "bad-data", "write the wristband's record again, then repeat the job", DataUse::None},
};

// The encoder's refusal statuses. 4, 5 and 6 are fixed by the exports that
// give them results of their own; the others are the firmware's own.
struct Status {
    std::int32_t status;
    std::int32_t outcome;
    const char* words;
    const char* remedy;  // nullptr: the kind's
};
// The number shown to the user comes from the facts, not from the row, so a row supplies only
// outcome, words and remedy. A nullptr remedy falls through to the kind's: status 5 gives the
// clock kind's advice to set the PC's clock.
constexpr Status kStatuses[] = {
    {1, NORVIK_OUTCOME_NO_WRISTBAND, "no wristband on the encoder", nullptr},
    {2, NORVIK_OUTCOME_REFUSED, "the wristband refused the card login",
     "check that the card-login code is this installation's; run norvik login-code status to see where it comes "
     "from"},
    {3, NORVIK_OUTCOME_REFUSED, "the wristband needs a card login first", "repeat the job"},
    {4, NORVIK_OUTCOME_LOCKER_SET, "the wristband still carries a locker number", nullptr},
    {5, NORVIK_OUTCOME_CLOCK, "the encoder judged the PC's clock wrong", nullptr},
    {6, NORVIK_OUTCOME_WRONG_KIND, "the wristband is not of the kind this job needs", nullptr},
    {7, NORVIK_OUTCOME_REFUSED, "the number is not the one of the wristband on the encoder",
     "give the number of the wristband that lies on the encoder"},
    {0x10, NORVIK_OUTCOME_REFUSED, "the encoder does not know this command",
     "this encoder's firmware does not offer the job"},
};
// Stands for every status without a row of its own. A refusal with status 9, say, reads "the
// encoder refused (status 9)", with the outcome refused and that kind's remedy. Its -1 matches no
// listed row, which is how statusWords tells that the search fell through.
constexpr Status kOtherStatus{-1, NORVIK_OUTCOME_REFUSED, "the encoder refused", nullptr};

// Status 6 in the words of the kind of wristband the command works on.
struct KindWords {
    WristbandKind kind;
    const char* words;
    const char* remedy;
};
// These replace only the words and the remedy of status 6; the outcome still comes from its row in
// kStatuses. A kind of wristband not listed here keeps the general words of that row.
constexpr KindWords kWrongKinds[] = {
    {WristbandKind::Guest, "not a guest wristband",
     "lay a guest wristband on the encoder; fitness wristbands have jobs of their own"},
    {WristbandKind::Fitness, "not a fitness wristband",
     "lay a fitness wristband on the encoder; guest wristbands have jobs of their own"},
};
// Both numbers repeat rows of kStatuses and must change together with them.
constexpr std::int32_t kWrongKindStatus = 6;
constexpr std::int32_t kNoWristbandStatus = 1;

// The causes: a stable name each (the JSON results' "cause.name"), and
// for those other than a refusal their outcome, sentence and remedy.
struct CauseRow {
    std::int32_t cause;
    const char* name;
    std::int32_t outcome;
    const char* sentence;
    const char* remedy;  // nullptr: the kind's
};
// The refused row's sentence serves only a refusal that comes without a status; with one, the
// status table speaks instead. The login-refused row likewise gives way when the status says that
// no wristband lies on the encoder.
constexpr CauseRow kCauses[] = {
    {NORVIK_CAUSE_NONE, "none", NORVIK_OUTCOME_DONE, "done", nullptr},
    {NORVIK_CAUSE_NO_ENCODER, "no-encoder", NORVIK_OUTCOME_NO_ENCODER, "no encoder found", nullptr},
    {NORVIK_CAUSE_OPEN_FAILED, "open-failed", NORVIK_OUTCOME_NO_ENCODER, "the encoder was found but could not be opened",
     "run norvik doctor: it shows who may open the encoder and what to change (" NORVIK_GUIDE("access.md") ")"},
    {NORVIK_CAUSE_ENCODER_BUSY, "encoder-busy", NORVIK_OUTCOME_NO_ENCODER, "the encoder is held by another program",
     "another program is using the encoder (the workbench, the checkout tool, the agent): let it finish or close "
     "it, then repeat the job"},
    {NORVIK_CAUSE_WRITE_FAILED, "write-failed", NORVIK_OUTCOME_LINK, "the command could not be sent to the encoder",
     "unplug the encoder, plug it in again and repeat the job"},
    {NORVIK_CAUSE_NO_REPLY, "no-reply", NORVIK_OUTCOME_LINK, "no reply from the encoder within 2 s", nullptr},
    {NORVIK_CAUSE_DISCONNECTED, "disconnected", NORVIK_OUTCOME_LINK, "the encoder was disconnected during the job",
     "plug the encoder in again; read the wristband before repeating the job, the job may have been done"},
    {NORVIK_CAUSE_WRONG_ECHO, "wrong-echo", NORVIK_OUTCOME_LINK, "the encoder's answer did not match the command",
     "repeat the job; if it happens again, close the other programs that use the encoder and plug it in again"},
    {NORVIK_CAUSE_REFUSED, "refused", NORVIK_OUTCOME_REFUSED, "the encoder refused", nullptr},
    {NORVIK_CAUSE_LOGIN_REFUSED, "login-refused", NORVIK_OUTCOME_LINK,
     "the card login was refused: the card-login code does not fit this installation's wristbands",
     "set this installation's card-login code (" NORVIK_GUIDE("deployment.md") "); run norvik login-code status to "
     "see where the one in use comes from"},
    {NORVIK_CAUSE_NO_LOGIN_CODE, "no-login-code", NORVIK_OUTCOME_LINK, "no card-login code is configured", kSetCodeRemedy},
    {NORVIK_CAUSE_BAD_ARGUMENT, "bad-argument", NORVIK_OUTCOME_BAD_ARGUMENT, "a buffer was missing; nothing was sent", nullptr},
    {NORVIK_CAUSE_BAD_DATA, "bad-data", NORVIK_OUTCOME_BAD_DATA, "the data failed its own check", nullptr},
};
// A cause without a row still gets a name, a sentence and an outcome, so callers of causeRow need
// no null check. With no remedy here, the failed kind's "repeat the job" is shown.
constexpr CauseRow kUnknownCause{-1, "unknown", NORVIK_OUTCOME_FAILED, "the library gave a cause it does not know", nullptr};

// The readings of the exports that know more than the cause: a fixed
// outcome of their own, or the cause's outcome told as one step's.
struct ReadingRow {
    Reading reading;
    std::int32_t outcome;  // -1: the cause's
    const char* sentence;  // with the cause's: a prefix before ": "
    const char* remedy;    // nullptr: the kind's (or the cause's)
    bool withCause;        // the cause's sentence follows
};
// With AgentCodeUnread and the cause no-reply, the outcome is the cause's, link, and the sentence
// is "the encoder's agent code could not be read: no reply from the encoder within 2 s".
// PasswordUnread also lets the cause's sentence follow, but keeps an outcome of its own, because
// the wristband has been cleared by then and the whole job must not simply be repeated.
constexpr ReadingRow kReadings[] = {
    {Reading::PasswordUnread, NORVIK_OUTCOME_PASSWORD_UNREAD,
     "the wristband was cleared, but its password could not be read", nullptr, true},
    {Reading::AgentCodeUnread, -1, "the encoder's agent code could not be read", nullptr, true},
    {Reading::HandNumberUnread, -1, "the wristband's hand number could not be read", nullptr, true},
    {Reading::HandRecordBad, NORVIK_OUTCOME_BAD_DATA,
     "the wristband's hand-number record is not four decimal digits with their check byte",
     "write the wristband's hand number again, then repeat the job", false},
    {Reading::CheckoutAltered, NORVIK_OUTCOME_CHECK_BYTE,
     "the check byte of the checkout text differs: the text was altered", nullptr, false},
    {Reading::PcClockOld, NORVIK_OUTCOME_CLOCK, "the PC's clock reads a year before 2016", nullptr, false},
};

// Null for a code without a row; each caller turns that into its own fallback, an empty text or
// DataUse::None.
const Kind* kindOf(std::int32_t outcome) {
    for (const Kind& kind : kKinds)
        if (kind.outcome == outcome) return &kind;
    return nullptr;
}

const Status& statusRow(std::int32_t status) {
    for (const Status& row : kStatuses)
        if (row.status == status) return row;
    return kOtherStatus;
}

const CauseRow& causeRow(std::int32_t cause) {
    for (const CauseRow& row : kCauses)
        if (row.cause == cause) return row;
    return kUnknownCause;
}

// Null means that the reading adds nothing, and the cause or status alone gives outcome, sentence
// and remedy.
const ReadingRow* readingRow(Reading reading) {
    for (const ReadingRow& row : kReadings)
        if (row.reading == reading) return &row;
    return nullptr;
}

// A refusal is read by its status; so is a card login refused because
// nothing lies on the encoder.
bool readByStatus(const Facts& facts) {
    // A negative status means that there is none to read, so even a refusal is then told by its
    // cause row. 0 does count as a status here and, having no row, ends in kOtherStatus.
    if (facts.status < 0) return false;
    if (facts.cause == NORVIK_CAUSE_REFUSED) return true;
    return facts.cause == NORVIK_CAUSE_LOGIN_REFUSED && facts.status == kNoWristbandStatus;
}

// Null both for another status and for a kind without a row; plainReading then uses the status
// row's own words.
const KindWords* wrongKindWords(const Facts& facts) {
    if (facts.status != kWrongKindStatus) return nullptr;
    for (const KindWords& row : kWrongKinds)
        if (row.kind == facts.kind) return &row;
    return nullptr;
}

// The outcome, sentence and remedy of the cause alone.
struct Plain {
    // The pointers refer to string literals in the tables above, so a Plain can be copied and
    // returned freely and owns nothing.
    std::int32_t outcome;
    const char* words;
    std::int32_t status;  // shown after the words; -1 for none
    const char* remedy;   // nullptr: the kind's
};

// A login refused with status 1 becomes no-wristband, "no wristband on the encoder (status 1)".
// The same cause with status 2 is not read by status: it stays link, with the sentence about the
// card-login code and no number after it.
Plain plainReading(const Facts& facts) {
    if (!readByStatus(facts)) {
        const CauseRow& row = causeRow(facts.cause);
        return {row.outcome, row.sentence, -1, row.remedy};
    }
    const Status& row = statusRow(facts.status);
    // Status 6 on a command for guest wristbands gives "not a guest wristband (status 6)", still
    // with the outcome wrong-kind.
    if (const KindWords* kind = wrongKindWords(facts)) return {row.outcome, kind->words, facts.status, kind->remedy};
    return {row.outcome, row.words, facts.status, row.remedy};
}

// Only nullptr asks for the kind's remedy; an empty string would be taken as the remedy itself.
const char* remedyOf(std::int32_t outcome, const char* remedy) {
    if (remedy != nullptr) return remedy;
    const Kind* kind = kindOf(outcome);
    return kind != nullptr ? kind->remedy : "";
}

// Joins prefix and words with ": ", or leaves the separator out when the prefix is empty. A text
// too long for the buffer is cut short but still ends in a null byte, and a buffer of size 0 is
// left untouched.
void writeText(char* text, std::size_t size, const char* prefix, const Plain& plain) {
    if (size == 0) return;
    const char* separator = prefix[0] != '\0' ? ": " : "";
    if (plain.status >= 0) {
        std::snprintf(text, size, "%s%s%s (status %d)", prefix, separator, plain.words,
                      static_cast<int>(plain.status));
    } else {
        std::snprintf(text, size, "%s%s%s", prefix, separator, plain.words);
    }
}

// The words go through "%s", so a percent sign in a table's text would be copied and not read as a
// format.
void copyText(char* text, std::size_t size, const char* words) {
    if (size == 0) return;
    std::snprintf(text, size, "%s", words);
}

}  // namespace

// A reading with an outcome of its own overrides the cause: PasswordUnread after a missed reply is
// password-unread, not link. A reading marked -1, or one without a row, leaves the outcome to the
// cause or status.
std::int32_t outcomeOf(const Facts& facts) {
    const ReadingRow* row = readingRow(facts.reading);
    if (row != nullptr && row->outcome >= 0) return row->outcome;
    return plainReading(facts).outcome;
}

// All three parts are derived from the same facts by the same lookups, so a word, sentence and
// remedy fetched in separate calls agree as long as the caller passes equal facts.
void writePart(const Facts& facts, Part part, char* text, std::size_t size) {
    const std::int32_t outcome = outcomeOf(facts);
    const ReadingRow* row = readingRow(facts.reading);
    const Plain plain = plainReading(facts);
    switch (part) {
        case Part::Word:
            copyText(text, size, outcomeWord(outcome));
            return;
        case Part::Sentence:
            // Without a reading, the cause or status speaks alone; with withCause, the reading's
            // sentence becomes the prefix before it; otherwise the reading's sentence stands by
            // itself and the cause is not mentioned.
            if (row == nullptr) {
                writeText(text, size, "", plain);
            } else if (row->withCause) {
                writeText(text, size, row->sentence, plain);
            } else {
                copyText(text, size, row->sentence);
            }
            return;
        case Part::Remedy:
            if (outcome == NORVIK_OUTCOME_DONE) {
                copyText(text, size, "");
            } else if (row != nullptr && row->outcome >= 0) {
                copyText(text, size, remedyOf(outcome, row->remedy));
            } else {
                copyText(text, size, remedyOf(outcome, plain.remedy));
            }
            return;
    }
}

// An outcome code that the table does not know allows no use of the data.
DataUse dataUse(std::int32_t outcome) {
    const Kind* kind = kindOf(outcome);
    return kind != nullptr ? kind->data : DataUse::None;
}

const char* outcomeWord(std::int32_t outcome) {
    const Kind* kind = kindOf(outcome);
    return kind != nullptr ? kind->word : "";
}

// The inverse of outcomeWord: the match is exact, case included, so "no-encoder" is found and
// "No-Encoder" gives -1, which is no kind's code.
std::int32_t outcomeOfWord(std::string_view word) {
    for (const Kind& kind : kKinds)
        if (word == kind.word) return kind.outcome;
    return -1;
}

// The kind's general remedy only; writePart may give a more precise one, since it also knows the
// cause, status and reading.
const char* outcomeRemedy(std::int32_t outcome) { return remedyOf(outcome, nullptr); }

const char* causeName(std::int32_t cause) { return causeRow(cause).name; }

const char* statusWords(std::int32_t status) {
    const Status& row = statusRow(status);
    // For an unlisted status such as 9, the row found is kOtherStatus, whose -1 differs from 9, so
    // the caller gets nullptr and not the general refusal words.
    return row.status == status ? row.words : nullptr;
}

}  // namespace norvik::outcome
