// Card login and the low-level card reads and writes that stand on it.
#include <cstdint>

#include "NorvikReader.h"
#include "course/course.h"

using namespace norvik::course;
using namespace norvik::link;

extern "C" {

// Uses the caller's code, not the configured one, and needs no Login mode: loginCard() connects
// and sends the login itself.
NORVIK_API std::int32_t NORVIK_CALL LoginCard(std::uint8_t* code4) { return loginCard(code4); }

// Only the low byte of block is sent, so 260 reads block 4.
NORVIK_API std::int32_t NORVIK_CALL ReadEM4305BLK(std::int32_t block, std::uint8_t* out4) {
    return Course(Login::First)
        .command(Command::ReadBlock)
        .set(2, static_cast<std::uint8_t>(block & 0xFF))
        .copyReply(out4, kInOrder4)
        .run(Check::EchoFirst);
}

// kUidOrder reverses the bytes: buf4[0] gets reply byte 6 and buf4[3] gets byte 3.
NORVIK_API std::int32_t NORVIK_CALL ReadTrace(std::uint8_t* buf4) {
    return Course(Login::First).command(Command::ReadTrace).copyReply(buf4, kUidOrder).run(Check::EchoFirst);
}

NORVIK_API std::int32_t NORVIK_CALL ReadKey(std::uint8_t* buf4) {
    return Course(Login::First).command(Command::ReadKey).copyReply(buf4, kInOrder4).run(Check::EchoFirst);
}

// key4 is both input and output: bytesIn() copies it during the declaration, before the reply
// overwrites it, even if the write is refused.
NORVIK_API std::int32_t NORVIK_CALL WriteKEY(std::uint8_t* key4) {
    return Course(Login::First)
        .command(Command::WriteKey)
        .bytesIn(2, key4, 4)
        .copyReply(key4, kInOrder4)
        .run(Check::EchoFirst);
}

}  // extern "C"
