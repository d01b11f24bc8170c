// The job table: each desk job on the library's public exports.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "NorvikReader.h"
#include "desk.h"

namespace norvik::desk {

// These are names for known values, not a limit: hand set takes any channel from 0 to 255, and
// labelOf calls the rest "unrecognised".
const std::vector<Named> kChannels{
    {0, "any", "no restriction"},      {1, "male", "male guests"},         {2, "female", "female guests"},
    {3, "male-vip", "male VIP guests"}, {4, "female-vip", "female VIP guests"},
};

// The value is the third byte of the hand type record, after the two bytes of the customer code.
const std::vector<Named> kHandTypes{
    {0x45, "issue-card", "guest issue card"},     {0x42, "clear-card", "guest clear card"},
    {0x52, "replacement-card", "guest replacement card"}, {0x80, "service-card", "service card"},
    {0x90, "manager-card", "manager emergency card"},     {0xA0, "setting-card", "cabinet-lock setting card"},
};

namespace {

using Bytes4 = std::array<std::uint8_t, 4>;

// Whether the job's export gave data that may be used (the library's
// outcome says so, not its result code).
bool usable(const Json& out) { return out.value("ok", false); }
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kDigitZero = 0x30;

// The first entry with the value wins. An unknown value gives a fixed word rather than an error,
// since the byte may come straight from a wristband.
std::string labelOf(const std::vector<Named>& names, std::uint8_t value) {
    for (const Named& entry : names)
        if (entry.value == value) return entry.label;
    return "unrecognised";
}

// `count` bytes from canonical (checked, upper-case) hex text.
template <std::size_t N>
std::array<std::uint8_t, N> bytesOf(const std::string& hex) {
    // The text must hold at least 2 * N digits: with fewer, substr or stoi throws. Digits beyond
    // that are ignored, so "1A2B3C4D" with N = 4 gives 1A, 2B, 3C, 4D.
    std::array<std::uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return bytes;
}

// The number is read as base 16 without a prefix: "01F0" is 496. Four digits at most keep it
// within 0 to 65535.
std::int32_t word16(const Json& hex4) { return std::stoi(hex4.get<std::string>(), nullptr, 16); }
// The cast keeps the low 8 bits, so 256 would become 0; the range has to be checked before this
// point.
std::uint8_t byteArg(const Json& value) { return static_cast<std::uint8_t>(value.get<int>()); }

template <std::size_t N>
std::string hexOf(const std::array<std::uint8_t, N>& bytes) {
    return hexText(bytes.data(), N);
}

// The result object of the export called last, with the job's own
// sentence when it was done.
Json done(const Job& job, std::int32_t result, const std::string& message) {
    Json out = resultFor(job, result);
    if (usable(out)) out["message"] = message;
    return out;
}

// The encoder and the wristbands give the year modulo 100: 70..99 are read
// as 1970..1999 (the stamps count from 1970), 00..69 as 2000..2069.
constexpr int kFirstYearOf1900s = 70;

// The remainder is taken first, so the function also accepts tm_year, which counts from 1900: 126
// becomes 26 and gives 2026, and 99 gives 1999.
int fullYear(int year2) { return (year2 % 100 >= kFirstYearOf1900s ? 1900 : 2000) + year2 % 100; }

// Date and time fields as "2026-12-16 09:30:00".
std::string dateTime(int year2, int month, int day, int hour, int minute, int second) {
    char text[32];
    // The remainders hold each field to two digits, which keeps the text at 19 characters. The
    // fields are not checked as a date: month 13 is printed as 13.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", fullYear(year2), month % 100, day % 100,
                  hour % 100, minute % 100, second % 100);
    return text;
}

// 0x26 gives 2 * 10 + 6 = 26. A nibble above 9 is not refused: 0xFF gives 165, which dateTime then
// cuts to 65.
int fromBcd(std::uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); }

bool printable(const Bytes4& bytes) {
    for (std::uint8_t b : bytes)
        if (std::isprint(b) == 0) return false;
    return true;
}

// It is all or nothing: one unprintable byte gives an empty string. Callers put the hex form next
// to it, so the bytes are still reported.
std::string characters(const Bytes4& bytes) {
    return printable(bytes) ? std::string(bytes.begin(), bytes.end()) : std::string();
}

// "0205" becomes 30 32 30 35 in hex. Four characters are read without a length check, so a shorter
// number must already be padded with zeros.
Bytes4 digitRecord(const std::string& digits4) {
    Bytes4 bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(kDigitZero + (digits4[i] - '0'));
    return bytes;
}

// ---- Encoder ----

// Seconds of local calendar fields, for the encoder's clock against the PC's.
std::time_t localSeconds(const std::string& text12) {
    // The text is two digits each for year, month, day, hour, minute and second. tm_year counts
    // from 1900 and tm_mon from 0, so "261216093000" gives tm_year 126 and tm_mon 11.
    std::tm fields{};
    fields.tm_year = fullYear(std::stoi(text12.substr(0, 2))) - 1900;
    fields.tm_mon = std::stoi(text12.substr(2, 2)) - 1;
    fields.tm_mday = std::stoi(text12.substr(4, 2));
    fields.tm_hour = std::stoi(text12.substr(6, 2));
    fields.tm_min = std::stoi(text12.substr(8, 2));
    fields.tm_sec = std::stoi(text12.substr(10, 2));
    // A negative value lets mktime work out whether summer time applies on that date; 0 would
    // shift summer times by the length of the change.
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

std::string pcClock(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    // tm_mon starts at 0, hence the 1 added; tm_year goes in as it is because fullYear reduces it.
    return dateTime(local.tm_year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// The encoder's clock: its text, the PC's clock and their difference.
Json clockRead(const Job& job, const std::string& message) {
    char text[12];
    Json out = done(job, pbGetRTC(text), message);
    if (!usable(out)) return out;
    const std::string digits(text, sizeof text);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return out;
    const std::time_t now = std::time(nullptr);
    out["clock"] = dateTime(std::stoi(digits.substr(0, 2)), std::stoi(digits.substr(2, 2)), std::stoi(digits.substr(4, 2)),
                            std::stoi(digits.substr(6, 2)), std::stoi(digits.substr(8, 2)), std::stoi(digits.substr(10, 2)));
    out["pc_clock"] = pcClock(now);
    out["difference_seconds"] = static_cast<long long>(localSeconds(digits) - now);
    return out;
}

// Two reads: the identity first, whose read checks nothing (after a missed
// reply its bytes are 0xFF), then the clock; each must be usable.
Json runInfo(const Job& job, const Args&) {
    std::array<std::uint8_t, 17> identity{};
    const Json identityRead = done(job, GetReaderVersion_Ext(identity.data()), "encoder identity read");
    if (!usable(identityRead)) return identityRead;
    Json out = clockRead(job, "encoder identity and clock read");
    if (!usable(out)) return out;
    std::string version(identity.begin() + 1, identity.begin() + 5);
    for (char& c : version)
        if (std::isprint(static_cast<unsigned char>(c)) == 0) c = '?';
    out["version"] = version;
    out["customer"] = hexText(identity.data() + 7, 2);
    out["agent"] = hexText(identity.data() + 9, 2);
    return out;
}

Json runClockGet(const Job& job, const Args&) { return clockRead(job, "encoder clock read"); }

Json runClockSet(const Job& job, const Args&) {
    return done(job, SetRTC(0),
                "the encoder was found; it keeps its own clock, which the library cannot set, so nothing was changed");
}

Json runSound(const Job& job, const Args& args) {
    const int pattern = args.at("pattern").get<int>();
    Json out = done(job, RDSound(pattern), "sound pattern " + std::to_string(pattern) + " played");
    // The pattern is reported whatever the result, as it comes from the arguments and not from the
    // encoder.
    out["pattern"] = pattern;
    return out;
}

Json runEepromRead(const Job& job, const Args& args) {
    std::array<std::uint8_t, 2> value{};
    const std::int32_t result = READ_HWEEPROM(word16(args.at("address")), value.data());
    Json out = done(job, result, "configuration word read");
    out["address"] = args.at("address");
    if (usable(out)) out["value"] = hexOf(value);
    return out;
}

Json runEepromWrite(const Job& job, const Args& args) {
    Json out = done(job, WRITE_HWEEPROM(word16(args.at("address")), word16(args.at("value"))),
                    "configuration word written");
    out["address"] = args.at("address");
    out["value"] = args.at("value");
    return out;
}

Json runFlashRead(const Job& job, const Args& args) {
    std::array<std::uint8_t, 16> data{};
    const std::int32_t result = GetFlashData(word16(args.at("address")), data.data());
    Json out = done(job, result, "16 flash bytes read");
    out["address"] = args.at("address");
    if (usable(out)) out["data"] = hexOf(data);
    return out;
}

Json runFlashWrite(const Job& job, const Args& args) {
    // The call gets a local buffer, while the answer repeats the argument's text, so it shows what
    // was asked for even if the write fails.
    Bytes4 data = bytesOf<4>(args.at("data").get<std::string>());
    Json out = done(job, SetFlashData(word16(args.at("address")), data.data()), "4 flash bytes written");
    out["address"] = args.at("address");
    out["data"] = args.at("data");
    return out;
}

Json runFlashErase(const Job& job, const Args& args) {
    const std::int32_t address = word16(args.at("address"));
    Json out = done(job, EraseFlashPage(address), "flash page erased");
    // The page is the address with its low byte cleared: an address of 12F4 is reported as page
    // 1200. The temporary array lives until the end of the full statement, so its pointer is still
    // valid inside hexText.
    out["page"] = hexText(std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(address >> 8), 0}.data(), 2);
    return out;
}

Json runBoot(const Job& job, const Args&) {
    return done(job, BootReader(), "boot command sent; the encoder restarts");
}

// ---- Wristbands ----

Json runRead(const Job& job, const Args&) {
    Bytes4 uid{};
    const std::int32_t result = ReadRFID(uid.data());
    Json out = done(job, result, "wristband " + hexOf(uid) + " read");
    if (usable(out)) out["wristband"] = hexOf(uid);
    return out;
}

Json runIssue(const Job& job, const Args& args) {
    Bytes4 uid = bytesOf<4>(args.at("wristband").get<std::string>());
    std::int32_t result = 0;
    if (args.contains("password")) {
        // The number goes in the encoder's (wire) order, the password as typed.
        Bytes4 wire{uid[3], uid[2], uid[1], uid[0]};
        const std::string password = args.at("password").get<std::string>();
        Bytes4 pwd{};
        // Checked as 4 characters with the arguments; bounded here all the same.
        for (std::size_t i = 0; i < pwd.size() && i < password.size(); ++i)
            pwd[i] = static_cast<std::uint8_t>(password[i]);
        result = SetCardWithShoesBarPwd(wire.data(), pwd.data());
    } else {
        result = SetCard(uid.data());
    }
    Json out = done(job, result, "wristband " + hexOf(uid) + " issued");
    if (usable(out)) out["wristband"] = hexOf(uid);
    return out;
}

Json runClear(const Job& job, const Args& args) {
    const bool checkLocker = args.at("check_locker").get<bool>();
    const bool password = args.at("password").get<bool>();
    if (checkLocker && password)
        return failureFor(job.name, Outcome::BadArgument,
                          "check_locker and password cannot be combined; nothing was sent");
    std::array<std::uint8_t, 8> buffer{};
    std::int32_t result = 0;
    if (password) {
        result = ClearCardGetPWD(buffer.data());
    } else if (checkLocker) {
        result = ClearCardExt(buffer.data());
    } else {
        result = ClearCard(buffer.data());
    }
    const std::string uid = hexText(buffer.data(), 4);
    Json out = done(job, result, "wristband " + uid + " cleared");
    // Cleared without its password: the number is still the one cleared.
    if (usable(out) || out["outcome"] == outcomeName(Outcome::PasswordUnread)) out["wristband"] = uid;
    if (usable(out) && password) {
        const Bytes4 pwd{buffer[4], buffer[5], buffer[6], buffer[7]};
        out["password"] = characters(pwd);
        out["password_hex"] = hexOf(pwd);
    }
    return out;
}

Json runPassword(const Job& job, const Args&) {
    Bytes4 pwd{};
    const std::int32_t result = GetShoesBarPassword(pwd.data());
    Json out = done(job, result, "shoe-cabinet password read");
    if (usable(out)) {
        out["password"] = characters(pwd);
        out["password_hex"] = hexOf(pwd);
    }
    return out;
}

// Locker and VIP room numbers: four ASCII digits; `empty` is what the
// wristband holds when it carries none.
Json numberRecord(const Job& job, std::int32_t result, const Bytes4& number, const char* field, bool empty) {
    Json out = done(job, result, empty ? std::string("the wristband carries no ") + (field[0] == 'l' ? "locker" : "VIP room") + " number"
                                       : std::string(field[0] == 'l' ? "locker" : "VIP room") + " number read");
    if (usable(out)) {
        out[field] = empty ? std::string() : characters(number);
        out["empty"] = empty;
        out["record"] = hexOf(number);
    }
    return out;
}

Json runLockerGet(const Job& job, const Args&) {
    Bytes4 number{};
    const std::int32_t result = GetLocker(number.data());
    // Four blanks and four zero bytes both count as no number. A record that is only partly blank
    // does not, and is reported as read.
    const bool empty = number == Bytes4{kBlank, kBlank, kBlank, kBlank} || number == Bytes4{};
    return numberRecord(job, result, number, "locker", empty);
}

Json runLockerSet(const Job& job, const Args& args) {
    // The argument is turned into ASCII digits for the wristband, while the answer repeats the
    // argument itself.
    Bytes4 number = digitRecord(args.at("locker").get<std::string>());
    Json out = done(job, SetLocker(number.data()), "locker number " + args.at("locker").get<std::string>() + " written");
    out["locker"] = args.at("locker");
    return out;
}

Json runLockerClear(const Job& job, const Args&) {
    return done(job, ClearLocker2(), "locker number cleared");
}

Json runVipGet(const Job& job, const Args&) {
    Bytes4 number{};
    const std::int32_t result = GetVipRoom(number.data());
    // Only four zero bytes mean empty here. Unlike for the locker, four blanks would come out as a
    // text of four spaces.
    return numberRecord(job, result, number, "vip_room", number == Bytes4{});
}

Json runVipSet(const Job& job, const Args& args) {
    Bytes4 number = digitRecord(args.at("vip_room").get<std::string>());
    Json out =
        done(job, SetVipRoom(number.data()), "VIP room number " + args.at("vip_room").get<std::string>() + " written");
    out["vip_room"] = args.at("vip_room");
    return out;
}

// For hand number 2781 with channel 1 it is 0x27 ^ 0x81 ^ 0x01 = 0xA7. Byte 3 is left out, so the
// function can both make the check byte and test it.
std::uint8_t checkByte(const Bytes4& record) { return static_cast<std::uint8_t>(record[0] ^ record[1] ^ record[2]); }

// The fields every four-byte record with a check byte reports.
void checkedRecordFields(Json& out, const Bytes4& record) {
    // A wrong check byte does not fail the job: the fields are still reported, with check_ok
    // false.
    out["check_ok"] = checkByte(record) == record[3];
    out["record"] = hexOf(record);
}

void handFields(Json& out, const Bytes4& record) {
    // The two bytes are BCD, so their hex text is already the decimal number: 0x27, 0x81 reads
    // "2781".
    out["hand_number"] = hexText(record.data(), 2);
    out["channel"] = record[2];
    out["channel_name"] = channelLabel(record[2]);
    checkedRecordFields(out, record);
}

using RecordRead = std::int32_t(NORVIK_CALL*)(std::uint8_t*);
using RecordFields = void (*)(Json&, const Bytes4&);

// A four-byte record read with `read`; its fields are added when it was read.
Json readRecord(const Job& job, RecordRead read, const std::string& summary, RecordFields fields) {
    Bytes4 record{};
    const std::int32_t result = read(record.data());
    Json out = done(job, result, summary);
    if (usable(out)) fields(out, record);
    return out;
}

Json runHandGet(const Job& job, const Args&) { return readRecord(job, GetHandId, "hand number read", handFields); }

Json runHandSet(const Job& job, const Args& args) {
    // Four decimal digits are the two bytes in BCD: 2781 is 0x27, 0x81.
    const Bytes4 digits = bytesOf<4>("0000" + args.at("hand_number").get<std::string>());
    // Without a channel the value is 0, which is "any" in kChannels, so leaving it out lifts a
    // restriction set earlier.
    const std::uint8_t channel = args.contains("channel") ? byteArg(args.at("channel")) : 0;
    // The four zeros in front bring the text to the eight digits that bytesOf<4> needs, which puts
    // the number in the last two bytes.
    Bytes4 record{digits[2], digits[3], channel, 0};
    // The check byte comes last because it is made from the three bytes before it.
    record[3] = checkByte(record);
    // The copy is taken before the call, so the answer shows what was sent even if the export
    // changes the buffer. Its fields are reported for a failed write too.
    const Bytes4 sent = record;
    Json out = done(job, SetHandId(record.data()), "hand number " + args.at("hand_number").get<std::string>() + " written");
    handFields(out, sent);
    return out;
}

void handTypeFields(Json& out, const Bytes4& record) {
    out["customer"] = hexText(record.data(), 2);
    out["type"] = hexText(record.data() + 2, 1);
    out["type_name"] = handTypeLabel(record[2]);
    checkedRecordFields(out, record);
}

Json runHandTypeGet(const Job& job, const Args&) {
    return readRecord(job, GetHandType, "hand type read", handTypeFields);
}

Json runHandTypeSet(const Job& job, const Args& args) {
    std::int32_t customer = 0;
    if (args.contains("customer")) {
        customer = word16(args.at("customer"));
    } else {
        // The encoder's own customer code, as the installation's cards carry
        // it: only one that was read (after a missed reply it reads FFFF).
        std::array<std::uint8_t, 9> identity{};
        Json identityRead = done(job, GetReaderVersion(identity.data()), "");
        if (!usable(identityRead)) return identityRead;
        customer = identity[7] << 8 | identity[8];
    }
    Bytes4 record{static_cast<std::uint8_t>(customer >> 8), static_cast<std::uint8_t>(customer & 0xFF),
                  byteArg(args.at("type")), 0};
    record[3] = checkByte(record);
    const Bytes4 sent = record;
    Json out = done(job, SetHandType(record.data()), "hand type written");
    handTypeFields(out, sent);
    return out;
}

Json runFitnessRead(const Job& job, const Args&) {
    Bytes4 code{};
    const std::int32_t result = GetFitCard(code.data());
    Json out = done(job, result, "inner code of the assigned locker read");
    if (usable(out)) out["locker_code"] = hexOf(code);
    return out;
}

Json runFitnessIssue(const Job& job, const Args& args) {
    Bytes4 uid = bytesOf<4>(args.at("wristband").get<std::string>());
    const std::int32_t result = SetFitCard(uid.data());
    Json out = done(job, result, "fitness wristband " + hexOf(uid) + " issued");
    if (usable(out)) out["wristband"] = hexOf(uid);
    return out;
}

Json runFitnessClear(const Job& job, const Args&) {
    return done(job, ClearFitCard(), "fitness wristband cleared");
}

Json runValidityGet(const Job& job, const Args&) {
    std::array<std::uint8_t, 6> dt{};
    const std::int32_t result = GetValidTime(dt.data());
    Json out = done(job, result, "validity read");
    if (usable(out))
        out["valid_until"] = dateTime(fromBcd(dt[0]), fromBcd(dt[1]), fromBcd(dt[2]), fromBcd(dt[3]), fromBcd(dt[4]),
                                      fromBcd(dt[5]));
    return out;
}

Json runValiditySet(const Job& job, const Args& args) {
    Bytes4 uid = bytesOf<4>(args.at("wristband").get<std::string>());
    const int validity = args.at("validity").get<int>();
    const std::int32_t result = SetCardTime(uid.data(), validity);
    Json out = done(job, result, "wristband " + hexOf(uid) + " issued with validity " + std::to_string(validity));
    if (usable(out)) out["wristband"] = hexOf(uid);
    out["validity"] = validity;
    return out;
}

Json runEm4100Read(const Job& job, const Args&) {
    std::array<std::uint8_t, 5> id{};
    const std::int32_t result = Read4100RFID(id.data());
    Json out = done(job, result, "EM4100 identifier read");
    if (usable(out)) out["em4100"] = hexOf(id);
    return out;
}

Json runEm4100Write(const Job& job, const Args& args) {
    auto id = bytesOf<5>(args.at("em4100").get<std::string>());
    const std::int32_t result = Write4100RFID(id.data());
    Json out = done(job, result, "EM4100 identifier written");
    out["em4100"] = args.at("em4100");
    return out;
}

// ---- Checkout QR ----

constexpr const char* kFileRemedy = "give a file in a directory this user may write to";

Json runQrMake(const Job& job, const Args& args) {
    char text[52];
    // Made after a missed identity reply or from a hand-number record that
    // fails its check, the text would carry what was not read: no picture.
    Json out = done(job, pbBulidQrCodeStr(text), "checkout text made");
    if (!usable(out)) return out;
    const std::string checkout(text, sizeof text);
    out["checkout"] = checkout;
    const QrSymbol symbol = qrSymbol(checkout);
    std::string error;
    if (args.contains("png") && !writeQrPng(symbol, args.at("png").get<std::string>(), 4, error))
        return failureFor(job.name, Outcome::Failed, error, kFileRemedy);
    if (args.contains("svg")) {
        const std::string path = args.at("svg").get<std::string>();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const std::string svg = qrSvg(symbol);
        bool written = file != nullptr && std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
        int reason = errno;
        if (file != nullptr && std::fclose(file) != 0 && written) {
            written = false;
            reason = errno;
        }
        if (!written)
            return failureFor(job.name, Outcome::Failed, "cannot write " + path + ": " + std::strerror(reason),
                              kFileRemedy);
    }
    if (args.contains("png")) out["png"] = args.at("png");
    if (args.contains("svg")) out["svg"] = args.at("svg");
    return out;
}

Json runQrDecode(const Job& job, const Args& args) {
    auto code = bytesOf<26>(args.at("checkout").get<std::string>());
    std::array<std::uint8_t, 10> decoded{};
    const std::int32_t result = DecodeQrCode(code.data(), decoded.data());
    Json out = done(job, result, "checkout text decoded");
    char hand[8];
    std::snprintf(hand, sizeof hand, "%04d", decoded[0] << 8 | decoded[1]);
    out["hand_number"] = hand;
    out["time"] = dateTime(decoded[2], decoded[3], decoded[4], decoded[5], decoded[6], decoded[7]);
    out["agent"] = hexText(decoded.data() + 8, 2);
    out["check_ok"] = usable(out);
    return out;
}

// Fewer than 8 digits may be typed, but bytesOf<4> reads exactly 8, so the value must be padded
// before it reaches a job.
const Param kWristbandParam{"wristband", Kind::Wristband, "the wristband number, 1 to 8 hex digits"};
const Param kAddressParam{"address", Kind::Word16, "the address, 1 to 4 hex digits"};

}  // namespace

// Two upper-case digits for each byte, high nibble first, so 0x0A gives "0A" and leading zeros are
// kept. A count of 0 gives an empty string.
std::string hexText(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += kHexDigits[bytes[i] >> 4];
        text += kHexDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::string channelLabel(std::uint8_t channel) { return labelOf(kChannels, channel); }
std::string handTypeLabel(std::uint8_t type) { return labelOf(kHandTypes, type); }

namespace {

// The exports' calling convention (__stdcall on 32-bit Windows).
std::int32_t NORVIK_CALL answerNo(const char*, const char*) { return 7; }

}  // namespace

void answerClockQuestionSilently() { SetQuestionHandler(answerNo); }

const std::vector<Job>& jobs() {
    static const std::vector<Job> table{
        {"info", "show the encoder's version, customer and agent codes and its clock", {}, runInfo},
        {"read", "read the number of the wristband on the encoder", {}, runRead, "wristband"},
        {"issue",
         "issue a guest wristband (with --password: with that shoe-cabinet password)",
         {kWristbandParam, {"password", Kind::Password, "the shoe-cabinet password, 4 characters", false}},
         runIssue, "wristband"},
        {"clear",
         "clear a guest wristband; --check-locker refuses while a locker is set, --password also reads its password",
         {{"check_locker", Kind::Flag, "refuse while the wristband carries a locker number", false},
          {"password", Kind::Flag, "also read the shoe-cabinet password", false}},
         runClear, "wristband"},
        {"password", "read the shoe-cabinet password", {}, runPassword, "password"},
        {"locker get", "read the locker number", {}, runLockerGet, "locker"},
        {"locker set", "write the locker number", {{"locker", Kind::Digits4, "1 to 4 decimal digits"}}, runLockerSet},
        {"locker clear", "clear the locker number (four blanks)", {}, runLockerClear},
        {"vip get", "read the VIP room number", {}, runVipGet, "vip_room"},
        {"vip set", "write the VIP room number", {{"vip_room", Kind::Digits4, "1 to 4 decimal digits"}}, runVipSet},
        {"hand get", "read the hand number and access channel", {}, runHandGet},
        {"hand set",
         "write the hand number with its access channel and check byte",
         {{"hand_number", Kind::Digits4, "1 to 4 decimal digits"},
          {"channel", Kind::Channel, "access channel: any, male, female, male-vip, female-vip or 0..255", false}},
         runHandSet},
        {"hand-type get", "read the hand type and customer code", {}, runHandTypeGet},
        {"hand-type set",
         "write the hand type with the customer code (the encoder's own by default) and check byte",
         {{"type", Kind::HandType,
           "issue-card, clear-card, replacement-card, service-card, manager-card, setting-card or a hex byte"},
          {"customer", Kind::Word16, "customer code, 1 to 4 hex digits", false}},
         runHandTypeSet},
        {"fitness read", "read the inner code of the locker a fitness wristband took", {}, runFitnessRead, "locker_code"},
        {"fitness issue", "issue a fitness wristband with the given number", {kWristbandParam}, runFitnessIssue, "wristband"},
        {"fitness clear", "clear a fitness wristband", {}, runFitnessClear},
        {"validity get", "read the end of the wristband's validity", {}, runValidityGet, "valid_until"},
        {"validity set",
         "issue a guest wristband with a validity value",
         {kWristbandParam, {"validity", Kind::Byte, "the validity value, 0..255"}},
         runValiditySet, "wristband"},
        {"em4100 read", "read an EM4100 identifier", {}, runEm4100Read, "em4100"},
        {"em4100 write", "write an EM4100 identifier",
         {{"em4100", Kind::Em4100, "the identifier, 10 hex digits"}}, runEm4100Write},
        {"qr make",
         "make the checkout text of the wristband (optionally as a PNG or SVG picture)",
         {{"png", Kind::Path, "write the symbol as a PNG file", false},
          {"svg", Kind::Path, "write the symbol as an SVG file", false}},
         runQrMake, "checkout"},
        {"qr decode", "decode a checkout text into hand number, time and agent code",
         {{"checkout", Kind::CheckoutText, "the 52 hex digits of the checkout text"}}, runQrDecode},
        {"sound", "play a sound pattern on the encoder", {{"pattern", Kind::Byte, "the pattern, 0..255"}}, runSound},
        {"clock get", "read the encoder's clock and compare it with the PC's", {}, runClockGet,
         "clock"},
        {"clock set", "check the encoder is there; its clock cannot be set from the PC", {}, runClockSet},
        {"eeprom read", "read a configuration word", {kAddressParam}, runEepromRead, "value"},
        {"eeprom write", "write a configuration word",
         {kAddressParam, {"value", Kind::Word16, "the value, 1 to 4 hex digits"}}, runEepromWrite},
        {"flash read", "read 16 flash bytes", {{"address", Kind::Address16, "the address, 1 to 4 hex digits"}},
         runFlashRead, "data"},
        {"flash write", "write 4 flash bytes",
         {{"address", Kind::Address16, "the address, 1 to 4 hex digits"},
          {"data", Kind::FlashData, "the 4 bytes, 8 hex digits"}},
         runFlashWrite},
        {"flash erase", "erase the flash page that holds the address",
         {{"address", Kind::Address16, "an address in the page, 1 to 4 hex digits"}}, runFlashErase},
        {"boot", "restart the encoder (boot command)", {}, runBoot},
    };
    return table;
}

const Job* findJob(std::string_view name) {
    // The loop must go by reference: the pointer returned leads into the static table and stays
    // valid, while one to a copy would not. The name must match exactly, including case and the
    // single space in "locker get"; an unknown name gives null.
    for (const Job& job : jobs())
        if (job.name == name) return &job;
    return nullptr;
}

}  // namespace norvik::desk
