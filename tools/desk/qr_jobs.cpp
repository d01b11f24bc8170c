// The checkout jobs: the checkout text of the wristband (with its QR
// symbol as a picture) and a checkout text decoded.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "NorvikReader.h"
#include "formats.h"
#include "job_runners.h"
#include "norvik/desk/qr_symbol.h"
#include "norvik/desk/results.h"

namespace norvik::desk {
namespace {

constexpr const char* kFileRemedy = "give a file in a directory this user may write to";

}  // namespace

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

}  // namespace norvik::desk
