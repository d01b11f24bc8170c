// Every export of the library against norvik-encoder-sim in a process of its
// own, reached through a virtual HID directory: its sockets on Linux, its
// named pipes on Windows. The program is built for both (on Windows it runs
// under wine against the shipped DLL), so one table holds what every export
// must give, and both DLLs must give what the Linux library gives.
//
//     exports_sim_test [SIMULATOR]   (default: the simulator of this build)
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "NorvikReader.h"
#include "hex.h"
#include "encoder_model.h"
#include "support/environment.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using norvik::test::EncoderSim;

// Goes into the environment as NORVIK_CARD_LOGIN_CODE before the simulator starts. LoginCard sends
// the same four bytes, 11 22 33 44, and expects 0, while LoginCard_wrong changes the last one to
// 45 and expects 2.
constexpr const char* kLoginCode = "11223344";
// The hex digits must stay equal to kUid, because cases that start from this line compare the
// number they read with kUid, kUidWire or its text form.
constexpr const char* kGuest = "place guest 00A1C30D";
const Bytes kUid{0x00, 0xA1, 0xC3, 0x0D};
// kUid with its bytes reversed. GetProxyCode, SetCard2, ClearCard2 and SetCardWithShoesBarPwd use
// this order, while ReadRFID and SetCard use the order of kUid.
const Bytes kUidWire{0x0D, 0xC3, 0xA1, 0x00};
// 2781 is 0x0ADD, so the payload checks look for the bytes 0A DD or the text "0ADD". The scenes
// set it as "hand-id 27810000", with the decimal digits leading.
constexpr std::int32_t kHandNumber = 2781;
// The encoder's clock in the ClockText case: 2019-12-01 06:36:48 UTC.
constexpr long long kClockStamp = 0x5DE35F80;

// Filled in by main before the tests run and read when the suite starts its simulator.
std::string simulatorPath;

// Takes the characters without the closing zero, so text("0017") is exactly four bytes and
// compares equal to a four-byte buffer.
Bytes text(const char* characters) { return Bytes(characters, characters + std::strlen(characters)); }

// Takes the expected bytes from a freshly built model instead of repeating them here. The length
// must not exceed the model's identity; the table asks for 9 and 17 bytes and expectDecodes for
// 11.
Bytes identity(std::size_t length) {
    const norvik::sim::EncoderModel fresh;
    return Bytes(fresh.identity.begin(), fresh.identity.begin() + static_cast<std::ptrdiff_t>(length));
}

// Both halves of each byte must be decimal digits: 0x19 passes, 0x1A does not. An empty buffer
// passes.
bool packedBcd(const Bytes& bytes) {
    for (const std::uint8_t b : bytes)
        if ((b >> 4) > 9 || (b & 0x0F) > 9) return false;
    return true;
}

// One call of one export on a scene, and what it must give.
struct Case {
    // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores. EveryExportHasACase looks for the bare export name, so a label with a suffix
    // does not cover its export.
    std::string label;                // the export called; further cases of it add "_" and a word
    // Sent in order after SetUp has cleared the encoder. Each line must be answered with a reply
    // that begins with "ok", or the case stops before its call.
    std::vector<std::string> scene;   // simulator lines before the call
    // The test works on a copy of it. When it is empty the call gets a null pointer, so only calls
    // that ignore their argument may leave it out.
    Bytes buffer;                     // the buffer the call gets (sized; in-data set)
    // An export that takes just a byte pointer stands here directly; others are wrapped in a
    // lambda, which may also call further exports to read back what was written.
    std::function<std::int32_t(std::uint8_t*)> call;
    // What the call member returns, which is not always an export's own result: some lambdas fold
    // several outcomes into one number.
    std::int32_t result;
    Bytes expected = {};              // the buffer after the call; empty: not compared
    // Compared in every case, unlike the expected bytes: an empty string means that no sound may
    // be asked for. Patterns are separated by spaces.
    std::string sounds = {};          // sound patterns asked for during the call
    std::function<void(const Bytes&)> check = nullptr;  // further checks of the buffer
};

// A case shows as its label in the test's messages.
void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

// The question the issue exports ask, answered No and counted.
int questions = 0;
// The answer 7 differs from the 0 of a successful issue, so the SetQuestionHandler case can tell
// that SetCard handed back the handler's answer.
std::int32_t NORVIK_CALL countQuestion(const char*, const char*) {
    ++questions;
    return 7;
}

// The trace: the login command as the library shows it.
std::vector<Bytes> traced;
// Copies the 20 bytes, because the case looks at them after the call is over. Reports in the other
// direction are dropped, so the first entry is the first one sent.
void NORVIK_CALL keepTrace(std::int32_t direction, const std::uint8_t* report) {
    if (direction == NORVIK_TRACE_SENT) traced.emplace_back(report, report + 20);
}

// Decodes a copy, so the caller's const bytes are never handed over as writable. The output is
// reset to ten zeros first, which leaves nothing of an earlier decode in it.
std::int32_t decodeCheck(const std::uint8_t* code26, Bytes& decoded) {
    Bytes code(code26, code26 + 26);
    decoded.assign(10, 0);
    return DecodeQrCode(code.data(), decoded.data());
}

// Turns each pair of characters into one byte, so "0ADD" gives 0A DD and the 52 characters of
// pbBulidQrCodeStr give the 26 bytes that decodeCheck reads. A single character left at the end is
// ignored.
Bytes bytesOfHex(const Bytes& hexText) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hexText.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(
            norvik::hex::byteValue(static_cast<char>(hexText[i]), static_cast<char>(hexText[i + 1]))));
    return bytes;
}

// The input must hold at least 26 bytes. If decoding fails, the assertion leaves this function and
// the fields are not compared.
void expectDecodes(const Bytes& code26, std::int32_t handNumber) {
    Bytes decoded;
    ASSERT_EQ(decodeCheck(code26.data(), decoded), 0);
    // The hand number is stored high byte first: 0A DD gives 10 * 256 + 221 = 2781.
    EXPECT_EQ(decoded[0] << 8 | decoded[1], handNumber);
    // The last two decoded bytes must equal bytes 9 and 10 of the encoder's identity, which ties
    // the payload to the encoder it was built with.
    const Bytes agent = identity(11);
    EXPECT_EQ(Bytes(decoded.begin() + 8, decoded.end()), Bytes(agent.begin() + 9, agent.end()));
}

// The encoder runs on through all cases, and SetUp sends nothing that names flash or EEPROM. Cases
// that write there therefore use addresses of their own (0x2A.., 0x3B.. and 0x4C.. in flash); a
// new case should do the same, or put back what it changed.
std::vector<Case> cases() {
    // The offset is the number of seconds from now to the wanted time, negative once that time has
    // passed. It is fixed when the table is built, so the clock has moved on by the time the case
    // runs; from 06:36:48 there are 23 minutes and 12 seconds before the compared hour changes.
    const std::string clockOffset = "clock-offset " + std::to_string(kClockStamp - static_cast<long long>(std::time(nullptr)));
    return {
        // The encoder: identity, maintenance, clock and sound.
        {"CloseReader", {}, {}, [](std::uint8_t*) { CloseReader(); return 0; }, 0},
        {"OpenReader", {}, {}, [](std::uint8_t*) { return OpenReader(0); }, 1, {}, "1"},
        {"GetReaderVersion", {}, Bytes(9), GetReaderVersion, 0, identity(9)},
        {"GetReaderVersion_Ext", {}, Bytes(17), GetReaderVersion_Ext, 0, identity(17)},
        {"TestFunc", {}, Bytes(4), TestFunc, 0, text("1234")},
        {"BootReader", {}, {}, [](std::uint8_t*) { return BootReader(); }, 0},
        {"READ_HWEEPROM", {}, Bytes(2), [](std::uint8_t* b) { return READ_HWEEPROM(7, b); }, 0, {0x00, 0x03}},
        {"WRITE_HWEEPROM", {}, Bytes(2),
         [](std::uint8_t* b) {
             // The pattern of the write cases: keep the result of the write, read the value back
             // into the buffer and let the table compare both. Here 0xBEEF must come back high
             // byte first, as BE EF.
             const std::int32_t written = WRITE_HWEEPROM(0x0123, 0xBEEF);
             READ_HWEEPROM(0x0123, b);
             return written;
         },
         0, {0xBE, 0xEF}},
        {"GetOptSpeed", {}, Bytes(2), GetOptSpeed, 0, {0x00, 0x03}},
        {"SetOptSpeed", {}, {0x00, 0x05},
         [](std::uint8_t* b) {
             const std::int32_t set = SetOptSpeed(b);
             GetOptSpeed(b);
             // Puts back 00 03, the value the GetOptSpeed case expects, since the setting would
             // otherwise outlast this case.
             std::uint8_t again[2] = {0x00, 0x03};
             SetOptSpeed(again);
             return set;
         },
         0, {0x00, 0x05}},
        {"EraseFlashPage", {}, Bytes(16),
         [](std::uint8_t* b) {
             // Something must be written first, or the page could read as FF without any erase.
             std::uint8_t data[4] = {0x12, 0x34, 0x56, 0x78};
             SetFlashData(0x2A10, data);
             const std::int32_t erased = EraseFlashPage(0x2A5C);  // any address within the page
             // The 16 bytes from 0x2A0E reach to 0x2A1D and so take in the four written at 0x2A10,
             // away from the address given to the erase.
             GetFlashData(0x2A0E, b);
             return erased;
         },
         0, Bytes(16, 0xFF)},
        {"GetFlashData", {}, Bytes(16),
         [](std::uint8_t* b) {
             std::uint8_t data[4] = {0x12, 0x34, 0x56, 0x78};
             SetFlashData(0x3B10, data);
             // Reading starts two bytes before the data, so the result must show two FF, the four
             // bytes written, then ten FF. This also shows that the write left its neighbours
             // alone.
             return GetFlashData(0x3B0E, b);
         },
         0, {0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"SetFlashData", {}, {0x9A, 0xBC, 0xDE, 0xF0},
         [](std::uint8_t* b) {
             const std::int32_t set = SetFlashData(0x4C00, b);
             // GetFlashData is given 16 bytes of room in the other cases, but this case's buffer
             // has four. The read goes to a local array and only the first four bytes are copied
             // back.
             std::uint8_t flash[16] = {};
             GetFlashData(0x4C00, flash);
             std::memcpy(b, flash, 4);
             return set;
         },
         0, {0x9A, 0xBC, 0xDE, 0xF0}},
        {"GetRTC", {}, Bytes(6), GetRTC, 0, {}, "", [](const Bytes& b) { EXPECT_TRUE(packedBcd(b)); }},
        {"SetRTC", {}, {}, [](std::uint8_t*) { return SetRTC(0); }, 0},
        {"pbSetRTC", {}, {}, [](std::uint8_t*) { return pbSetRTC(0); }, 0},
        // To the hour: the clock runs on meanwhile.
        {"pbGetRTC", {clockOffset}, Bytes(12), [](std::uint8_t* b) { return pbGetRTC(reinterpret_cast<char*>(b)); }, 0,
         {}, "", [](const Bytes& b) { EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "19120106"); }},
        {"RDSound", {}, {}, [](std::uint8_t*) { return RDSound(8); }, 0, {}, "8"},
        {"pbSound", {}, {}, [](std::uint8_t*) { return pbSound(9); }, 0, {}, "9"},

        // Card access primitives.
        {"LoginCard", {kGuest}, {0x11, 0x22, 0x33, 0x44}, LoginCard, 0},
        {"LoginCard_wrong", {kGuest}, {0x11, 0x22, 0x33, 0x45}, LoginCard, 2},
        {"ReadEM4305BLK", {kGuest, "block 5 01020304"}, Bytes(4), [](std::uint8_t* b) { return ReadEM4305BLK(5, b); },
         0, {0x01, 0x02, 0x03, 0x04}},
        {"ReadTrace", {kGuest, "trace 11223344"}, Bytes(4), ReadTrace, 0, {0x11, 0x22, 0x33, 0x44}},
        {"ReadKey", {kGuest, "key 0A0B0C0D"}, Bytes(4), ReadKey, 0, {0x0A, 0x0B, 0x0C, 0x0D}},
        {"WriteKEY", {kGuest}, {0x55, 0x66, 0x77, 0x88},
         [](std::uint8_t* b) {
             const std::int32_t written = WriteKEY(b);
             ReadKey(b);
             return written;
         },
         0, {0x55, 0x66, 0x77, 0x88}},

        // Wristband numbers.
        {"ReadRFID", {kGuest}, Bytes(4), ReadRFID, 0, kUid},
        {"ReadRFID_empty", {}, Bytes(4), ReadRFID, 2},  // the login finds no wristband
        {"FastReadRFID", {kGuest}, Bytes(4), FastReadRFID, 0, kUid},
        {"GetProxyCode", {kGuest}, Bytes(4), GetProxyCode, 0, kUidWire},
        {"Read4100RFID", {kGuest, "em4100 0102030405"}, Bytes(5), Read4100RFID, 0, {0x01, 0x02, 0x03, 0x04, 0x05}},
        {"Write4100RFID", {kGuest}, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E},
         [](std::uint8_t* b) {
             const std::int32_t written = Write4100RFID(b);
             Read4100RFID(b);
             return written;
         },
         0, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E}},

        // Guest wristband issue and clear.
        {"SetCard", {kGuest}, kUid, SetCard, 0, kUid, "8"},
        {"SetCard_fitness", {"place fitness 00A1C30D"}, kUid, SetCard, 8},
        {"FastSetCard", {kGuest}, kUid, FastSetCard, 0, kUid, "8"},
        {"SetCard2", {kGuest}, kUidWire, SetCard2, 0, kUidWire},
        {"ClearCard", {kGuest}, Bytes(4), ClearCard, 0, kUid, "9"},
        {"ClearCard2", {kGuest}, Bytes(4), ClearCard2, 0, kUidWire},
        {"ClearCardExt", {kGuest}, Bytes(4), ClearCardExt, 0, kUid, "9"},
        {"ClearCardExt_locker", {kGuest, "locker 30303137"}, Bytes(4), ClearCardExt, 6},
        {"ClearCardGetPWD", {kGuest, "password 31323334"}, Bytes(8), ClearCardGetPWD, 0,
         {0x00, 0xA1, 0xC3, 0x0D, '1', '2', '3', '4'}, "9"},

        // Locker, VIP room, hand number and hand type.
        {"GetHandId", {kGuest, "hand-id 12345678"}, Bytes(4), GetHandId, 0, {0x12, 0x34, 0x56, 0x78}},
        {"SetHandId", {kGuest}, {0x01, 0x02, 0x03, 0x04},
         [](std::uint8_t* b) {
             const std::int32_t set = SetHandId(b);
             GetHandId(b);
             return set;
         },
         0, {0x01, 0x02, 0x03, 0x04}},
        {"GetHandType", {kGuest}, Bytes(4), GetHandType, 0, {0x01, 0xA0, 0x00, 0xA1}},
        {"SetHandType", {kGuest}, {0x01, 0xA0, 0x80, 0x21},
         [](std::uint8_t* b) {
             const std::int32_t set = SetHandType(b);
             GetHandType(b);
             return set;
         },
         0, {0x01, 0xA0, 0x80, 0x21}},
        {"SetLocker", {kGuest}, text("0017"),
         [](std::uint8_t* b) {
             const std::int32_t set = SetLocker(b);
             GetLocker(b);
             return set;
         },
         0, text("0017")},
        {"GetLocker", {kGuest, "locker 30303137"}, Bytes(4), GetLocker, 0, text("0017")},
        {"ReadLocker", {kGuest, "locker 30303137"}, Bytes(4), ReadLocker, 0, text("0017")},
        {"GetVipRoom", {kGuest, "vip-room 30313233"}, Bytes(4), GetVipRoom, 0, text("0123")},
        {"SetVipRoom", {kGuest}, text("0456"), SetVipRoom, 0, text("0456")},
        {"ClearLocker", {kGuest, "locker 30303137"}, Bytes(4),
         [](std::uint8_t* b) {
             // After this call the locker must read as four zero bytes; after ClearLocker2 it must
             // read as four spaces (0x20). The two cases keep that difference fixed.
             const std::int32_t cleared = ClearLocker();
             GetLocker(b);
             return cleared;
         },
         0, Bytes(4, 0x00)},
        {"ClearLocker2", {kGuest, "locker 30303137"}, Bytes(4),
         [](std::uint8_t* b) {
             const std::int32_t cleared = ClearLocker2();
             GetLocker(b);
             return cleared;
         },
         0, text("    ")},

        // Fitness wristbands.
        {"GetFitCard", {"place fitness 11223344", "fitness-locker 00000123"}, Bytes(4), GetFitCard, 0,
         {0x00, 0x00, 0x01, 0x23}},
        {"SetFitCard", {"place fitness 11223344"}, {0x00, 0x00, 0x00, 0x42}, SetFitCard, 0, {0x00, 0x00, 0x00, 0x42}},
        {"ClearFitCard", {"place fitness 11223344", "fitness-locker 00000123"}, Bytes(4),
         [](std::uint8_t* b) {
             // Reading back must give zeros in place of 00 00 01 23. The same call on a guest
             // wristband is expected to give 8, as in the ClearFitCard_guest case.
             const std::int32_t cleared = ClearFitCard();
             GetFitCard(b);
             return cleared;
         },
         0, Bytes(4, 0x00)},
        {"ClearFitCard_guest", {kGuest}, {}, [](std::uint8_t*) { return ClearFitCard(); }, 8},

        // Shoe-cabinet password, validity time and service cards.
        {"GetShoesBarPassword", {kGuest, "password 35363738"}, Bytes(4), GetShoesBarPassword, 0, text("5678")},
        {"SetCardWithShoesBarPwd", {kGuest}, {0x0D, 0xC3, 0xA1, 0x00, '4', '3', '2', '1'},
         [](std::uint8_t* b) {
             // The buffer carries two arguments: the wristband number in reversed order, then the
             // password "4321". The read-back goes into the second half only, and all eight bytes
             // are compared.
             const std::int32_t issued = SetCardWithShoesBarPwd(b, b + 4);
             GetShoesBarPassword(b + 4);
             return issued;
         },
         0, {0x0D, 0xC3, 0xA1, 0x00, '4', '3', '2', '1'}},
        {"SetCardTime", {kGuest}, kUid, [](std::uint8_t* b) { return SetCardTime(b, 24); }, 0, kUid, "8"},
        // 2019-12-01 06:36:48 in UTC (the program's time zone).
        {"GetValidTime", {kGuest, "validity 5DE35F80"}, Bytes(6), GetValidTime, 0, {0x19, 0x12, 0x01, 0x06, 0x36, 0x48}},
        {"CloneServiceCard", {"place service-card 01020304"}, {1, 2, 3, 4, 5, 6, 7, 8}, CloneServiceCard, 0,
         {1, 2, 3, 4, 5, 6, 7, 8}},

        // Checkout QR payload: random filler, so the codes are decoded.
        {"BulidQrCode", {}, Bytes(26), [](std::uint8_t* b) { return BulidQrCode(0, 0, kHandNumber, b); }, 0, {}, "",
         [](const Bytes& b) { expectDecodes(b, kHandNumber); }},
        {"BulidQrCode2", {}, Bytes(11), [](std::uint8_t* b) { return BulidQrCode2(kHandNumber, b); }, 0, {}, "",
         [](const Bytes& b) {
             // The hand number sits in bytes 2 and 3, high byte first: 2781 is 0A DD.
             EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0x00, 0x01, 0x0A, 0xDD}));
             EXPECT_EQ(Bytes(b.begin() + 8, b.begin() + 10), (Bytes{1, 44}));
             // The last byte is the exclusive or of the ten before it. Bytes 4 to 7 have no fixed
             // value to compare with, so this sum is their only check.
             std::uint8_t check = 0;
             for (int i = 0; i < 10; ++i) check ^= b[static_cast<std::size_t>(i)];
             EXPECT_EQ(b[10], check);
         }},
        {"pbBulidQrCodeStr", {kGuest, "hand-id 27810000"}, Bytes(52),
         [](std::uint8_t* b) { return pbBulidQrCodeStr(reinterpret_cast<char*>(b)); }, 0, {}, "",
         [](const Bytes& b) { expectDecodes(bytesOfHex(b), kHandNumber); }},
        {"pbBulidQrCodeStr2", {kGuest, "hand-id 27810000"}, Bytes(22),
         [](std::uint8_t* b) { return pbBulidQrCodeStr2(reinterpret_cast<char*>(b)); }, 0, {}, "",
         [](const Bytes& b) { EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "00010ADD"); }},
        {"DecodeQrCode", {}, Bytes(10),
         [](std::uint8_t* b) {
             std::uint8_t code[26] = {};
             BulidQrCode(0, 0, kHandNumber, code);
             return DecodeQrCode(code, b);
         },
         0, {}, "", [](const Bytes& b) { EXPECT_EQ(b[0] << 8 | b[1], kHandNumber); }},
        {"DecodeQrCode_altered", {}, Bytes(10),
         [](std::uint8_t* b) {
             std::uint8_t code[26] = {};
             BulidQrCode(0, 0, kHandNumber, code);
             // One flipped bit in the payload must be enough for decoding to give 1 instead of 0.
             code[5] ^= 0x10;
             return DecodeQrCode(code, b);
         },
         1},

        // Text twins.
        {"pbReadRFID", {kGuest}, Bytes(8), [](std::uint8_t* b) { return pbReadRFID(reinterpret_cast<char*>(b)); }, 0,
         text("00A1C30D")},
        {"pbSetCard", {kGuest}, text("00a1c30d"), [](std::uint8_t* b) { return pbSetCard(reinterpret_cast<char*>(b)); },
         0, text("00A1C30D"), "8"},
        {"pbClearCard", {kGuest}, Bytes(8), [](std::uint8_t* b) { return pbClearCard(reinterpret_cast<char*>(b)); }, 0,
         text("00A1C30D"), "9"},
        {"pbClearCardExt", {kGuest}, Bytes(8),
         [](std::uint8_t* b) { return pbClearCardExt(reinterpret_cast<char*>(b)); }, 0, text("00A1C30D"), "9"},
        {"pbGetLocker", {kGuest, "locker-code 01020304"}, Bytes(4), pbGetLocker, 0, {0x01, 0x02, 0x03, 0x04}},
        {"pbGetHandId", {kGuest, "hand-id 12345678"}, Bytes(8),
         [](std::uint8_t* b) { return pbGetHandId(reinterpret_cast<char*>(b)); }, 0, text("12345678")},
        {"pbSetHandId", {kGuest}, text("0A0B0C0D"),
         [](std::uint8_t* b) {
             // The buffer is exactly eight characters with no zero after them, both going in and
             // coming back.
             const std::int32_t set = pbSetHandId(reinterpret_cast<char*>(b));
             pbGetHandId(reinterpret_cast<char*>(b));
             return set;
         },
         0, text("0A0B0C0D")},
        {"pbGetHandType", {kGuest}, Bytes(8),
         [](std::uint8_t* b) { return pbGetHandType(reinterpret_cast<char*>(b)); }, 0, text("01A000A1")},
        {"pbRead4100RFID", {kGuest, "em4100 0102030405"}, Bytes(10),
         [](std::uint8_t* b) { return pbRead4100RFID(reinterpret_cast<char*>(b)); }, 0, text("0102030405")},

        // The host's handlers and the cause of the last outcome.
        {"SetQuestionHandler", {kGuest, "clock-offset 3600"}, kUid,
         [](std::uint8_t* b) {
             // Apart from the handler, the scene differs from that of the SetCard case only in the
             // clock being set 3600 seconds off. No sound is expected here, while the plain issue
             // asks for pattern 8.
             questions = 0;
             SetQuestionHandler(countQuestion);
             const std::int32_t issued = SetCard(b);
             // Must come before the return, or later cases would still have their questions
             // answered by this handler.
             SetQuestionHandler(nullptr);
             // Gives 0 only if the handler's 7 came back and it was asked exactly once. Otherwise
             // SetCard's result stays visible: 100 means it issued the wristband with 0.
             return issued == 7 && questions == 1 ? 0 : 100 + issued;
         },
         0},
        {"SetTraceHandler", {kGuest}, Bytes(4),
         [](std::uint8_t* b) {
             traced.clear();
             SetTraceHandler(keepTrace);
             const std::int32_t read = ReadRFID(b);
             // Taken off again so that later calls do not keep adding reports to the list.
             SetTraceHandler(nullptr);
             return read;
         },
         0, kUid, "",
         [](const Bytes&) {
             // Stops here if nothing was sent, because front() on an empty vector is undefined.
             ASSERT_FALSE(traced.empty());
             EXPECT_EQ(traced.front()[1], 0x7A) << "the login comes first";
             // Bytes 2 to 5 are where the login code would show; they must be zeros, not 11 22 33
             // 44.
             EXPECT_EQ(Bytes(traced.front().begin() + 2, traced.front().begin() + 6), Bytes(4, 0x00))
                 << "the card-login code is masked";
         }},
        {"GetLastCause", {kGuest}, Bytes(64),
         [](std::uint8_t* b) {
             // The number goes into a scratch array, as the buffer is kept for the cause text. The
             // read has to succeed for the cause to be NORVIK_CAUSE_NONE.
             std::uint8_t uid[4];
             ReadRFID(uid);
             return GetLastCause(reinterpret_cast<char*>(b), 64) == NORVIK_CAUSE_NONE ? 0 : 1;
         },
         0, {}, "", [](const Bytes& b) { EXPECT_NE(std::memchr(b.data(), 0, b.size()), nullptr); }},
        {"GetLastOutcome", {}, Bytes(64),
         [](std::uint8_t* b) {
             std::uint8_t uid[4];
             ReadRFID(uid);  // nothing lies on the encoder: its login is refused with status 1
             return GetLastOutcome(NORVIK_OUTCOME_WORD, reinterpret_cast<char*>(b), 64) == NORVIK_OUTCOME_NO_WRISTBAND
                        ? 0
                        : 1;
         },
         0, {}, "",
         [](const Bytes& b) { EXPECT_STREQ(reinterpret_cast<const char*>(b.data()), "no-wristband"); }},

        // The link's own faults, the same on every platform.
        {"ReadRFID_unplugged", {kGuest, "unplug"}, Bytes(4),
         [](std::uint8_t* b) { return ReadRFID(b) * 10 + OpenReader(0); }, 10},
        // An export that does not check the echo waits on for its own reply: none comes.
        {"GetReaderVersion_wrongEcho", {"wrong-echo on"}, Bytes(9), GetReaderVersion, 0, Bytes(9, 0xFF)},
        {"WRITE_HWEEPROM_wrongEcho", {"wrong-echo on"}, {}, [](std::uint8_t*) { return WRITE_HWEEPROM(0x10, 0x1234); }, 2},
        {"GetHandId_silent", {kGuest, "silent"}, Bytes(4), GetHandId, 2},
        {"GetReaderVersion_Ext_late", {"delay 300"}, Bytes(17), GetReaderVersion_Ext, 0, identity(17)},
    };
}

// Runs the table against one simulator that the whole suite shares. SetUp brings it back to a
// known state before each case, and the sound counters are read as differences because they add up
// over the suite.
class ExportsAgainstSimulator : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        norvik::test::setEnvironment("NORVIK_CARD_LOGIN_CODE", kLoginCode);
        // The directory has to exist before the simulator, which is started with its path. The
        // library is pointed to the same path only after the start has succeeded.
        dir_ = std::make_unique<norvik::test::TempDir>();
        sim_ = std::make_unique<EncoderSim>(simulatorPath);
        ASSERT_TRUE(sim_->start(dir_->path())) << simulatorPath;
        norvik::test::setEnvironment("NORVIK_VIRTUAL_HID_DIR", dir_->path().c_str());
    }
    static void TearDownTestSuite() {
        // The library lets go of the encoder first, while the simulator still runs. The simulator
        // is then stopped, which must give exit status 0, and released before the directory it
        // worked in.
        CloseReader();
        norvik::test::unsetEnvironment("NORVIK_VIRTUAL_HID_DIR");
        if (sim_) {
            EXPECT_EQ(sim_->stop(), std::optional<int>(0));
        }
        sim_.reset();
        dir_.reset();
    }

    // Every case starts from an answering encoder with nothing on it.
    void SetUp() override {
        // If an earlier case brought the simulator down, the failure shows here and not as a wrong
        // result of the next export.
        ASSERT_TRUE(sim_ && sim_->process().running());
        // Each line undoes something a scene can set: "unplug", "silent", "wrong-echo on", "delay
        // 300", a clock offset or a placed wristband. A new scene line that changes lasting state
        // needs its counterpart here, or it leaks into the cases after it.
        for (const char* line : {"plug", "answer", "wrong-echo off", "delay 0", "clock-offset 0", "remove"})
            ASSERT_FALSE(sim_->command(line).empty()) << line;
    }

    // How often each sound pattern was asked for so far.
    static std::map<int, int> soundTotals() {
        std::map<int, int> totals;
        // The reply must begin with "sound totals:"; what follows is split at commas. With " 1 x2,
        // 8 x3" the map becomes 1 to 2 and 8 to 3. A reply shorter than the prefix makes substr
        // throw.
        std::istringstream line(sim_->command("sound-totals").substr(std::strlen("sound totals:")));
        for (std::string item; std::getline(line, item, ',');) {
            int pattern = 0;
            int count = 0;
            // Items that do not have both numbers are skipped, so an empty list gives an empty
            // map.
            if (std::sscanf(item.c_str(), " %d x%d", &pattern, &count) == 2) totals[pattern] = count;
        }
        return totals;
    }

    // Lists each pattern once for every time it was added. From 8 x2 to 8 x3, 9 x1 the result is
    // "8 9". The order is by pattern number, not by time.
    static std::string soundsSince(const std::map<int, int>& before) {
        std::string added;
        for (const auto& [pattern, count] : soundTotals()) {
            const auto old = before.find(pattern);
            // A pattern not seen before counts from zero.
            for (int i = old == before.end() ? 0 : old->second; i < count; ++i)
                added += (added.empty() ? "" : " ") + std::to_string(pattern);
        }
        return added;
    }

    // Static because googletest creates a new fixture object for each case, while the simulator
    // and its directory must live through all of them.
    static std::unique_ptr<norvik::test::TempDir> dir_;
    static std::unique_ptr<EncoderSim> sim_;
};

std::unique_ptr<norvik::test::TempDir> ExportsAgainstSimulator::dir_;
std::unique_ptr<EncoderSim> ExportsAgainstSimulator::sim_;

TEST_P(ExportsAgainstSimulator, GivesTheTablesResult) {
    const Case& c = GetParam();
    for (const std::string& line : c.scene) {
        const std::string reply = sim_->command(line);
        ASSERT_EQ(reply.rfind("ok", 0), 0u) << line << ": " << reply;
    }
    // Taken after the scene, so that only sounds from the call itself are counted.
    const std::map<int, int> before = soundTotals();
    // The parameter is const and the exports write into their buffer, so each run gets a fresh
    // copy.
    Bytes buffer = c.buffer;
    // From here on the checks do not stop the test, so a wrong result, wrong bytes and wrong
    // sounds are reported together.
    EXPECT_EQ(c.call(buffer.empty() ? nullptr : buffer.data()), c.result);
    if (!c.expected.empty()) {
        EXPECT_EQ(buffer, c.expected);
    }
    EXPECT_EQ(soundsSince(before), c.sounds);
    if (c.check) c.check(buffer);
}

// The label ends the test's name, as in
// Table/ExportsAgainstSimulator.GivesTheTablesResult/OpenReader, so a single case can be picked
// with a filter.
INSTANTIATE_TEST_SUITE_P(Table, ExportsAgainstSimulator, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return param.param.label; });

// Every export of the export list has a case named after it.
TEST(ExportTable, EveryExportHasACase) {
    std::set<std::string> covered;
    for (const Case& c : cases()) covered.insert(c.label);
    std::vector<std::string> missing;
// The included list is expanded with this definition, so each NORVIK_EXPORT entry becomes one
// lookup of its name in the set. Names are gathered first, so one failure shows all that lack a
// case.
#define NORVIK_EXPORT(name) \
    if (covered.count(#name) == 0) missing.push_back(#name);
#include "exports_table.inc"
#undef NORVIK_EXPORT
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#if defined(NORVIK_ENCODER_SIM_PATH)
    // The path set at build time is only the default; an argument replaces it.
    simulatorPath = NORVIK_ENCODER_SIM_PATH;
#endif
    // InitGoogleTest has already taken its own flags out of argv, so what remains first is the
    // simulator's path.
    if (argc > 1) simulatorPath = argv[1];
    if (simulatorPath.empty()) {
        std::fprintf(stderr, "usage: exports_sim_test SIMULATOR\n");
        return 2;
    }
    // Dates in the buffers read the same everywhere.
    norvik::test::setEnvironment("TZ", "UTC0");
#if defined(_WIN32)
    // Makes the C runtime take over the changed TZ. It is done before the tests run, and so before
    // the simulator is started and GetValidTime turns its time stamp into a date.
    _tzset();
#else
    tzset();
#endif
    return RUN_ALL_TESTS();
}
