// Fitness wristbands: issued with a number the front desk chooses, read for
// the inner code of the locker they took, cleared. None logs in to the card.
#include "NorvikReader.h"
#include "cards/card_courses.h"

using namespace norvik::cards;
using norvik::link::Check;
using norvik::link::Course;
using norvik::link::kUidOrder;

namespace {
constexpr int kClearPayloadBytes = 9;  // bytes 2..10, all zero
}

extern "C" {

NORVIK_API std::int32_t NORVIK_CALL GetFitCard(std::uint8_t* num4) {
    return Course().command(kReadFitnessLocker).copyReply(num4, kUidOrder).check(Check::EchoFirst);
}

NORVIK_API std::int32_t NORVIK_CALL SetFitCard(std::uint8_t* num4) {
    return issueCourse(Login::None, kIssueFitness, num4)
        .copyReply(num4, kUidOrder)
        .clockWarning()
        .check(Check::StatusFirst);
}

NORVIK_API std::int32_t NORVIK_CALL ClearFitCard(void) {
    static constexpr std::uint8_t kZeros[kClearPayloadBytes] = {};
    return Course().command(kClearFitness).bytesIn(2, kZeros, kClearPayloadBytes).check(Check::StatusFirst);
}

}  // extern "C"
