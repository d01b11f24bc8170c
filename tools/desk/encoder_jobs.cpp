// The jobs on the encoder itself: identity, clock, sound, configuration
// memory, flash and boot.
#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <string>

#include "NorvikReader.h"
#include "formats.h"
#include "job_runners.h"

namespace norvik::desk {
namespace {

// Seconds of local calendar fields, for the encoder's clock against the PC's.
std::time_t localSeconds(const std::string& text12) {
    // Needs twelve decimal digits, two per field from year to second: "261216093000" is 2026-12-16
    // 09:30:00. stoi throws on a pair that doesn't start with a number, so clockRead checks the
    // digits before calling this.
    std::tm fields{};
    fields.tm_year = fullYear(std::stoi(text12.substr(0, 2))) - 1900;
    fields.tm_mon = std::stoi(text12.substr(2, 2)) - 1;
    fields.tm_mday = std::stoi(text12.substr(4, 2));
    fields.tm_hour = std::stoi(text12.substr(6, 2));
    fields.tm_min = std::stoi(text12.substr(8, 2));
    fields.tm_sec = std::stoi(text12.substr(10, 2));
    // A negative value lets mktime work out whether summer time applies on that date; a fixed 0
    // would put the difference an hour out in summer.
    fields.tm_isdst = -1;
    // mktime carries fields beyond their range into the next one (month 13 becomes January of the
    // following year), while the "clock" text shows the digits as they came.
    return std::mktime(&fields);
}

std::string pcClock(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900, and dateTime reduces it modulo 100: 126 becomes 26 and is shown as
    // 2026.
    return dateTime(local.tm_year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// The encoder's clock: its text, the PC's clock and their difference.
Json clockRead(const Job& job, const std::string& message) {
    char text[12];
    Json out = done(job, pbGetRTC(text), message);
    if (!usable(out)) return out;
    // The array has no room for a terminating zero after twelve characters, so the length is given
    // explicitly.
    const std::string digits(text, sizeof text);
    // With anything but digits the result goes back without the three clock fields, though its
    // outcome remains usable; runInfo then still adds the identity to it.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return out;
    // Taken once, after the encoder has answered, so that "pc_clock" and the difference refer to
    // the same moment.
    const std::time_t now = std::time(nullptr);
    out["clock"] = dateTime(std::stoi(digits.substr(0, 2)), std::stoi(digits.substr(2, 2)), std::stoi(digits.substr(4, 2)),
                            std::stoi(digits.substr(6, 2)), std::stoi(digits.substr(8, 2)), std::stoi(digits.substr(10, 2)));
    out["pc_clock"] = pcClock(now);
    // Positive when the encoder is ahead: 09:30:05 against 09:30:00 on the PC gives 5.
    out["difference_seconds"] = static_cast<long long>(localSeconds(digits) - now);
    return out;
}

}  // namespace

// Two reads: the identity first, whose read checks nothing (after a missed
// reply its bytes are 0xFF), then the clock; each must be usable.
Json runInfo(const Job& job, const Args&) {
    std::array<std::uint8_t, 17> identity{};
    const Json identityRead = done(job, GetReaderVersion_Ext(identity.data()), "encoder identity read");
    if (!usable(identityRead)) return identityRead;
    Json out = clockRead(job, "encoder identity and clock read");
    if (!usable(out)) return out;
    // Bytes 1 to 4 are the version's characters; one that isn't printable becomes '?', which keeps
    // the text at four characters.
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
    // Set whatever the outcome, so a failed job also tells which pattern was asked for.
    out["pattern"] = pattern;
    return out;
}

// A read at an address of the encoder's memory: the address in the result,
// and the bytes read under `field` when they may be used.
template <std::size_t N>
Json addressedRead(const Job& job, const Args& args, std::int32_t(NORVIK_CALL* read)(std::int32_t, std::uint8_t*),
                   const char* message, const char* field) {
    // The function pointer carries no buffer size, so N must cover all the bytes that `read`
    // writes; each caller picks it to match its export.
    std::array<std::uint8_t, N> bytes{};
    Json out = done(job, read(word16(args.at("address")), bytes.data()), message);
    out["address"] = args.at("address");
    if (usable(out)) out[field] = hexOf(bytes);
    return out;
}

Json runEepromRead(const Job& job, const Args& args) {
    return addressedRead<2>(job, args, READ_HWEEPROM, "configuration word read", "value");
}

Json runEepromWrite(const Job& job, const Args& args) {
    Json out = done(job, WRITE_HWEEPROM(word16(args.at("address")), word16(args.at("value"))),
                    "configuration word written");
    out["address"] = args.at("address");
    out["value"] = args.at("value");
    return out;
}

Json runFlashRead(const Job& job, const Args& args) {
    return addressedRead<16>(job, args, GetFlashData, "16 flash bytes read", "data");
}

Json runFlashWrite(const Job& job, const Args& args) {
    // Two digits make one byte, in the order typed: "0A1B2C3D" is sent as 0A 1B 2C 3D.
    Bytes4 data = bytesOf<4>(args.at("data").get<std::string>());
    Json out = done(job, SetFlashData(word16(args.at("address")), data.data()), "4 flash bytes written");
    out["address"] = args.at("address");
    out["data"] = args.at("data");
    return out;
}

Json runFlashErase(const Job& job, const Args& args) {
    const std::int32_t address = word16(args.at("address"));
    Json out = done(job, EraseFlashPage(address), "flash page erased");
    // The low byte is dropped for the report, as a page is named by its first address: an erase at
    // 12A4 shows page "1200". The export itself gets the full address.
    out["page"] = hexText(std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(address >> 8), 0}.data(), 2);
    return out;
}

Json runBoot(const Job& job, const Args&) {
    return done(job, BootReader(), "boot command sent; the encoder restarts");
}

}  // namespace norvik::desk
