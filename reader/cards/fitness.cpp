// Fitness wristbands: issued with a number the front desk chooses, read for
// the inner code of the locker they took, cleared. None logs in to the card.
#include "NorvikReader.h"
#include "cards/card_courses.h"

using namespace norvik::cards;
using norvik::course::Check;
using norvik::course::Course;
using norvik::course::kUidOrder;

namespace {
constexpr int kClearPayloadBytes = 9;  // bytes 2..10, all zero
}

extern "C" {

NORVIK_API std::int32_t NORVIK_CALL GetFitCard(std::uint8_t* num4) {
    return Course().command(Command::ReadFitnessLocker).copyReply(num4, kUidOrder).run(Check::EchoFirst);
}

NORVIK_API std::int32_t NORVIK_CALL SetFitCard(std::uint8_t* num4) {
    return issueCourse(Login::None, Command::IssueFitness, num4)
        .copyReply(num4, kUidOrder)
        .clockWarning()
        .run(Check::StatusFirst);
}

NORVIK_API std::int32_t NORVIK_CALL ClearFitCard(void) {
    static constexpr std::uint8_t kZeros[kClearPayloadBytes] = {};
    return Course().command(Command::ClearFitness).bytesIn(2, kZeros, kClearPayloadBytes).run(Check::StatusFirst);
}

}  // extern "C"
