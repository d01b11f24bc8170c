// The causes of an export's outcomes in words an installer understands: an
// exchange and the reply check that judged it, and the failures that come
// before any exchange (a connect that found nothing is the link's own,
// link/connect_cause.h). Each sets the calling thread's cause (link/cause.h).
#pragma once

#include <cstdint>

#include "link/cause.h"
#include "link/reader_link.h"
#include "course/reply_check.h"

namespace norvik::course {

using link::Cause;
using link::ConnectReport;
using link::ExchangeReport;

// The exchange's outcome as the check judged the reply: NONE for success.
// A success notes an encoder lock that could not be taken.
void setExchangeCause(const ExchangeReport& exchange, Check check, const Report& reply,
                      const ConnectReport& connect);
// A command sent without awaiting a reply: NONE, or the failed write.
void setSendOnlyCause(const ExchangeReport& exchange, const ConnectReport& connect);
// Connected, with no exchange to make.
void setConnectedCause(const ConnectReport& connect);
// The encoder refused an issue with status 5 and the clock question was shown.
void setClockRefusedCause(std::uint8_t command);
// After an export's success sound: the export's own cause `done` again,
// or NONE with a word on the sound request that failed.
void setSoundedCause(const Cause& done);
// A null buffer: sets its cause and gives its result, -1.
std::int32_t badArgument();
// `variableSet`: NORVIK_CARD_LOGIN_CODE is set, but not to 8 hex digits.
void setNoLoginCodeCause(bool variableSet);

// What the library knows a refusal status to mean, or nullptr.
const char* statusMeaning(int status);

}  // namespace norvik::course
