// The jobs on a wristband: its number, issue and clear, the shoe-cabinet
// password, fitness wristbands, validity and EM4100 identifiers.
#include <array>
#include <string>

#include "NorvikReader.h"
#include "formats.h"
#include "job_runners.h"
#include "norvik/desk/results.h"

namespace norvik::desk {
namespace {

// The shoe-cabinet password as text (when printable) and in hex.
void passwordFields(Json& out, const Bytes4& pwd) {
    out["password"] = characters(pwd);
    out["password_hex"] = hexOf(pwd);
}

}  // namespace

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
    if (usable(out) && password) passwordFields(out, Bytes4{buffer[4], buffer[5], buffer[6], buffer[7]});
    return out;
}

Json runPassword(const Job& job, const Args&) {
    Bytes4 pwd{};
    const std::int32_t result = GetShoesBarPassword(pwd.data());
    Json out = done(job, result, "shoe-cabinet password read");
    if (usable(out)) passwordFields(out, pwd);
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

}  // namespace norvik::desk
