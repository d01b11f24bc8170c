// The QR symbol functions of the desk layer where no QR library is built
// (the Windows agent): the checkout text itself is still made; asking for a
// symbol gives an empty one, and writing it a clear error. The agent never
// asks for either.
#include "desk.h"

namespace norvik::desk {

QrSymbol qrSymbol(const std::string&) { return {}; }

std::string qrSvg(const QrSymbol&, int) { return {}; }

std::string qrTerminal(const QrSymbol&) { return {}; }

bool writeQrPng(const QrSymbol&, const std::string&, int, std::string& error) {
    error = "this build draws no QR symbols";
    return false;
}

}  // namespace norvik::desk
