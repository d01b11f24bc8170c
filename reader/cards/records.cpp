// Locker, VIP room, hand number and hand type records. The bytes pass through
// unchanged: the encoder and the locks interpret them.
#include "NorvikReader.h"
#include "cards/card_courses.h"

using namespace norvik::cards;
using norvik::course::Check;
using norvik::course::Course;
using norvik::course::kInOrder4;

namespace {

// Two patterns stand for no locker, one per clear export. GetLocker hands either back unchanged
// with result 0, so its callers must recognise both.
constexpr std::uint8_t kNoLockerZeros[4] = {0x00, 0x00, 0x00, 0x00};
constexpr std::uint8_t kNoLockerSpaces[4] = {0x20, 0x20, 0x20, 0x20};

// Returned unrun so that each caller picks its check and whether the reply is copied. The block
// number goes in byte 2 and the data in bytes 3..6, so data must hold four bytes.
Course blockWrite(std::uint8_t block, const std::uint8_t* data) {
    Course course(Login::AfterConnect);
    course.command(Command::WriteBlock).set(2, block).bytesIn(3, data, 4);
    return course;
}

// Checks the status first, whereas the block writes below check the echo first.
std::int32_t blockRead(std::uint8_t block, std::uint8_t* out) {
    return Course(Login::AfterConnect)
        .command(Command::ReadBlock)
        .set(2, block)
        .copyReply(out, kInOrder4)
        .run(Check::StatusFirst);
}

}  // namespace

extern "C" {

NORVIK_API std::int32_t NORVIK_CALL GetHandId(std::uint8_t* rec4) { return readRecord(Command::ReadHandId, rec4); }

// The record's check byte is not computed here; the caller supplies it. The checkout builders
// expect byte 3 to be the XOR of bytes 0..2, as in 12 34 00 26.
NORVIK_API std::int32_t NORVIK_CALL SetHandId(std::uint8_t* rec4) { return writeHandId(rec4, rec4); }

NORVIK_API std::int32_t NORVIK_CALL GetHandType(std::uint8_t* rec4) {
    return readRecord(Command::ReadHandType, rec4);
}

// Unlike SetHandId, sends a time stamp right after the record, from byte 6. On return rec4 holds
// reply bytes, not the stamp.
NORVIK_API std::int32_t NORVIK_CALL SetHandType(std::uint8_t* rec4) {
    return Course(Login::AfterConnect)
        .command(Command::WriteHandType)
        .bytesIn(2, rec4, 4)
        .stampAt(6)
        .copyReply(rec4, kInOrder4)
        .run(Check::StatusFirst);
}

// The reply is not copied, so num4 keeps its value; SetVipRoom overwrites its buffer.
NORVIK_API std::int32_t NORVIK_CALL SetLocker(std::uint8_t* num4) {
    return blockWrite(kLockerBlock, num4).run(Check::EchoFirst);
}

NORVIK_API std::int32_t NORVIK_CALL GetLocker(std::uint8_t* num4) {
    return blockRead(kLockerBlock, num4);
}

NORVIK_API std::int32_t NORVIK_CALL ReadLocker(std::uint8_t* num4) { return GetLocker(num4); }

NORVIK_API std::int32_t NORVIK_CALL GetVipRoom(std::uint8_t* num4) {
    return blockRead(kVipRoomBlock, num4);
}

NORVIK_API std::int32_t NORVIK_CALL SetVipRoom(std::uint8_t* num4) {
    return blockWrite(kVipRoomBlock, num4).copyReply(num4, kInOrder4).run(Check::EchoFirst);
}

NORVIK_API std::int32_t NORVIK_CALL ClearLocker(void) {
    return blockWrite(kLockerBlock, kNoLockerZeros).run(Check::EchoFirst);
}

NORVIK_API std::int32_t NORVIK_CALL ClearLocker2(void) {
    return blockWrite(kLockerBlock, kNoLockerSpaces).run(Check::EchoFirst);
}

}  // extern "C"
