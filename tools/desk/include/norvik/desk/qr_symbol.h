// The checkout QR symbol, drawn as SVG, PNG or with Unicode half blocks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace norvik::desk {

// Modules of the symbol, row by row (true = dark); empty when the text
// cannot be encoded.
struct QrSymbol {
    int width = 0;
    std::vector<bool> modules;
    bool dark(int x, int y) const { return modules[static_cast<std::size_t>(y * width + x)]; }
};
QrSymbol qrSymbol(const std::string& text);
std::string qrSvg(const QrSymbol& symbol, int moduleSize = 4);
// Two rows per line with Unicode half blocks, a quiet zone around it, dark
// on light in explicit terminal colours (the same on light and dark themes).
std::string qrTerminal(const QrSymbol& symbol);
// Writes a PNG (black on white, `moduleSize` pixels a module, quiet zone of
// four modules); false with `error` set when the file cannot be written.
bool writeQrPng(const QrSymbol& symbol, const std::string& path, int moduleSize, std::string& error);

}  // namespace norvik::desk
