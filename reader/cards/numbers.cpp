// Wristband numbers: the CardUid, the proxy code and EM4100 identifiers.
#include "NorvikReader.h"
#include "cards/card_courses.h"

using namespace norvik::cards;
using norvik::course::Check;
using norvik::course::Course;

extern "C" {

NORVIK_API std::int32_t NORVIK_CALL ReadRFID(std::uint8_t* uid4) { return readUid(uid4); }

NORVIK_API std::int32_t NORVIK_CALL FastReadRFID(std::uint8_t* uid4) {
    return Course().command(Command::FastReadUid).copyReply(uid4, norvik::course::kUidOrder).run(Check::EchoFirst);
}

NORVIK_API std::int32_t NORVIK_CALL GetProxyCode(std::uint8_t* code4) {
    return Course(Login::First)
        .command(Command::ReadBlock)
        .set(2, kProxyBlock)
        .copyReply(code4, norvik::course::kInOrder4)
        .run(Check::EchoFirst);
}

NORVIK_API std::int32_t NORVIK_CALL Read4100RFID(std::uint8_t* id5) { return readEm4100(id5); }

// The encoder answers with the first four bytes; id[4] keeps its value.
NORVIK_API std::int32_t NORVIK_CALL Write4100RFID(std::uint8_t* id5) {
    return Course(Login::AfterConnect)
        .command(Command::WriteEm4100)
        .bytesIn(2, id5, 5)
        .copyReply(id5, norvik::course::kInOrder4)
        .run(Check::StatusFirst);
}

}  // extern "C"
