/*
 * Turns a filled DoctorFindings into the doctor's JSON answer and supplies one of its inputs, a
 * verdict on the login code setting. The verdict holds no digit of the code, so it can go into
 * both the report lines and the fields. The findings are taken by value, so the two lines appended
 * here do not reach the caller's copy.
 */
#include "doctor_common.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace norvik::desk {
namespace {

constexpr std::size_t kLoginCodeDigits = 8;

}  // namespace

std::string loginCodeSetting() {
    const char* code = std::getenv("NORVIK_CARD_LOGIN_CODE");
    if (code == nullptr) return "not set";
    const std::string text(code);
    // Either case of A to F passes. An empty value has length 0 and so counts as invalid.
    const bool valid = text.size() == kLoginCodeDigits && std::all_of(text.begin(), text.end(), [](char c) {
                           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                       });
    return valid ? "valid" : "invalid";
}

Json doctorResult(DoctorFindings findings) {
    findings.lines.push_back("card-login code (NORVIK_CARD_LOGIN_CODE): " + findings.login);
    findings.lines.push_back("library: " + (findings.library.is_null()
                                                ? std::string("unknown")
                                                : findings.library["path"].get<std::string>() + ", version " +
                                                      findings.library["version"].get<std::string>()));
    // failureFor also builds the success answer; the fields set below then replace result and ok.
    Json out = failureFor("doctor", findings.found ? Outcome::Done : Outcome::NoEncoder,
                          findings.found ? "the encoder was found" : "no encoder found");
    out["result"] = findings.found ? 0 : 1;
    out["ok"] = findings.found;
    out["encoder_found"] = findings.found;
    out["hid_devices"] = findings.devices;
    out["udev_rule"] = findings.rule;
    out["virtual_hid_dir"] = findings.virtualDir;
    out["login_code"] = findings.login;
    out["library"] = findings.library;
    out["report"] = findings.lines;
    return out;
}

}  // namespace norvik::desk
