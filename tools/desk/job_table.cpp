// The job table: each desk job, who may ask for it, its parameters and the
// function that runs it (job_runners.h).
#include "norvik/desk/job_table.h"

#include "job_runners.h"

namespace norvik::desk {
namespace {

const Param kWristbandParam{"wristband", Kind::Wristband, "the wristband number, 1 to 8 hex digits"};
const Param kAddressParam{"address", Kind::Word16, "the address, 1 to 4 hex digits"};

}  // namespace

const std::vector<Job>& jobs() {
    static const std::vector<Job> table{
        {"info", Reach::WebPages, "show the encoder's version, customer and agent codes and its clock", {}, runInfo},
        {"read", Reach::WebPages, "read the number of the wristband on the encoder", {}, runRead, "wristband"},
        {"issue", Reach::WebPages,
         "issue a guest wristband (with --password: with that shoe-cabinet password)",
         {kWristbandParam, {"password", Kind::Password, "the shoe-cabinet password, 4 characters", false}},
         runIssue, "wristband"},
        {"clear", Reach::WebPages,
         "clear a guest wristband; --check-locker refuses while a locker is set, --password also reads its password",
         {{"check_locker", Kind::Flag, "refuse while the wristband carries a locker number", false},
          {"password", Kind::Flag, "also read the shoe-cabinet password", false}},
         runClear, "wristband"},
        {"password", Reach::WebPages, "read the shoe-cabinet password", {}, runPassword, "password"},
        {"locker get", Reach::WebPages, "read the locker number", {}, runLockerGet, "locker"},
        {"locker set", Reach::WebPages, "write the locker number", {{"locker", Kind::Digits4, "1 to 4 decimal digits"}},
         runLockerSet},
        {"locker clear", Reach::WebPages, "clear the locker number (four blanks)", {}, runLockerClear},
        {"vip get", Reach::WebPages, "read the VIP room number", {}, runVipGet, "vip_room"},
        {"vip set", Reach::WebPages, "write the VIP room number",
         {{"vip_room", Kind::Digits4, "1 to 4 decimal digits"}}, runVipSet},
        {"hand get", Reach::WebPages, "read the hand number and access channel", {}, runHandGet},
        {"hand set", Reach::WebPages,
         "write the hand number with its access channel and check byte",
         {{"hand_number", Kind::Digits4, "1 to 4 decimal digits"},
          {"channel", Kind::Channel, "access channel: any, male, female, male-vip, female-vip or 0..255", false}},
         runHandSet},
        {"hand-type get", Reach::WebPages, "read the hand type and customer code", {}, runHandTypeGet},
        {"hand-type set", Reach::WebPages,
         "write the hand type with the customer code (the encoder's own by default) and check byte",
         {{"type", Kind::HandType,
           "issue-card, clear-card, replacement-card, service-card, manager-card, setting-card or a hex byte"},
          {"customer", Kind::Word16, "customer code, 1 to 4 hex digits", false}},
         runHandTypeSet},
        {"fitness read", Reach::WebPages, "read the inner code of the locker a fitness wristband took", {},
         runFitnessRead, "locker_code"},
        {"fitness issue", Reach::WebPages, "issue a fitness wristband with the given number", {kWristbandParam},
         runFitnessIssue, "wristband"},
        {"fitness clear", Reach::WebPages, "clear a fitness wristband", {}, runFitnessClear},
        {"validity get", Reach::WebPages, "read the end of the wristband's validity", {}, runValidityGet,
         "valid_until"},
        {"validity set", Reach::WebPages,
         "issue a guest wristband with a validity value",
         {kWristbandParam, {"validity", Kind::Byte, "the validity value, 0..255"}},
         runValiditySet, "wristband"},
        {"em4100 read", Reach::CommandLine, "read an EM4100 identifier", {}, runEm4100Read, "em4100"},
        {"em4100 write", Reach::CommandLine, "write an EM4100 identifier",
         {{"em4100", Kind::Em4100, "the identifier, 10 hex digits"}}, runEm4100Write},
        {"qr make", Reach::WebPages,
         "make the checkout text of the wristband (optionally as a PNG or SVG picture)",
         {{"png", Kind::Path, "write the symbol as a PNG file", false},
          {"svg", Kind::Path, "write the symbol as an SVG file", false}},
         runQrMake, "checkout"},
        {"qr decode", Reach::WebPages, "decode a checkout text into hand number, time and agent code",
         {{"checkout", Kind::CheckoutText, "the 52 hex digits of the checkout text"}}, runQrDecode},
        {"sound", Reach::CommandLine, "play a sound pattern on the encoder",
         {{"pattern", Kind::Byte, "the pattern, 0..255"}}, runSound},
        {"clock get", Reach::CommandLine, "read the encoder's clock and compare it with the PC's", {}, runClockGet,
         "clock"},
        {"clock set", Reach::CommandLine, "check the encoder is there; its clock cannot be set from the PC", {},
         runClockSet},
        {"eeprom read", Reach::CommandLine, "read a configuration word", {kAddressParam}, runEepromRead, "value"},
        {"eeprom write", Reach::CommandLine, "write a configuration word",
         {kAddressParam, {"value", Kind::Word16, "the value, 1 to 4 hex digits"}}, runEepromWrite},
        {"flash read", Reach::CommandLine, "read 16 flash bytes",
         {{"address", Kind::Address16, "the address, 1 to 4 hex digits"}}, runFlashRead, "data"},
        {"flash write", Reach::CommandLine, "write 4 flash bytes",
         {{"address", Kind::Address16, "the address, 1 to 4 hex digits"},
          {"data", Kind::FlashData, "the 4 bytes, 8 hex digits"}},
         runFlashWrite},
        {"flash erase", Reach::CommandLine, "erase the flash page that holds the address",
         {{"address", Kind::Address16, "an address in the page, 1 to 4 hex digits"}}, runFlashErase},
        {"boot", Reach::CommandLine, "restart the encoder (boot command)", {}, runBoot},
    };
    return table;
}

const Job* findJob(std::string_view name) {
    for (const Job& job : jobs())
        if (job.name == name) return &job;
    return nullptr;
}

}  // namespace norvik::desk
