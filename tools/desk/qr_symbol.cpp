// The checkout text as a QR symbol (libqrencode), drawn as SVG, PNG or with
// Unicode half blocks.
#include <qrencode.h>
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "norvik/desk/qr_symbol.h"

namespace norvik::desk {
namespace {

constexpr int kQuietZone = 4;  // modules of light margin around the symbol
constexpr unsigned char kDarkBit = 0x01;
constexpr unsigned char kBlack = 0x00;
constexpr unsigned char kWhite = 0xFF;

bool darkWithMargin(const QrSymbol& symbol, int x, int y) {
    const int mx = x - kQuietZone;
    const int my = y - kQuietZone;
    if (mx < 0 || my < 0 || mx >= symbol.width || my >= symbol.width) return false;
    return symbol.dark(mx, my);
}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

QrSymbol qrSymbol(const std::string& text) {
    QrSymbol symbol;
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code) return symbol;
    symbol.width = code->width;
    const auto count = static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
    symbol.modules.resize(count);
    for (std::size_t i = 0; i < count; ++i) symbol.modules[i] = (code->data[i] & kDarkBit) != 0;
    return symbol;
}

std::string qrSvg(const QrSymbol& symbol, int moduleSize) {
    const int size = (symbol.width + 2 * kQuietZone) * moduleSize;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(size) + "\" height=\"" + std::to_string(size) + "\" viewBox=\"0 0 " +
                      std::to_string(size) + " " + std::to_string(size) + "\">\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n<path fill=\"#000\" d=\"";
    for (int y = 0; y < symbol.width; ++y)
        for (int x = 0; x < symbol.width; ++x)
            if (symbol.dark(x, y))
                svg += "M" + std::to_string((x + kQuietZone) * moduleSize) + " " +
                       std::to_string((y + kQuietZone) * moduleSize) + "h" + std::to_string(moduleSize) + "v" +
                       std::to_string(moduleSize) + "h-" + std::to_string(moduleSize) + "z";
    svg += "\"/>\n</svg>\n";
    return svg;
}

// Dark modules in the foreground colour on a light background, both set
// explicitly (black and white of the 256-colour cube, which no theme
// changes), so that the symbol reads dark on light whatever the terminal's
// theme. Each line ends with a reset: nothing of the colours spills over.
std::string qrTerminal(const QrSymbol& symbol) {
    static const char* const kCells[4] = {" ", "\u2584", "\u2580", "\u2588"};  // by (upper dark, lower dark)
    static const char* const kColours = "\x1b[38;5;16;48;5;231m";
    static const char* const kReset = "\x1b[0m";
    const int size = symbol.width + 2 * kQuietZone;
    std::string out;
    for (int y = 0; y < size; y += 2) {
        out += kColours;
        for (int x = 0; x < size; ++x) {
            const bool upper = darkWithMargin(symbol, x, y);
            const bool lower = y + 1 < size && darkWithMargin(symbol, x, y + 1);
            out += kCells[(upper ? 2 : 0) + (lower ? 1 : 0)];
        }
        out += kReset;
        out += '\n';
    }
    return out;
}

bool writeQrPng(const QrSymbol& symbol, const std::string& path, int moduleSize, std::string& error) {
    if (symbol.width == 0) {
        error = "the checkout text does not fit a QR symbol";
        return false;
    }
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (writer.png != nullptr) writer.info = png_create_info_struct(writer.png);
    if (writer.info == nullptr) {
        error = "cannot write " + path;
        return false;
    }
    const int size = (symbol.width + 2 * kQuietZone) * moduleSize;
    std::vector<unsigned char> row(static_cast<std::size_t>(size));
    // libpng reports failures by longjmp; nothing with a destructor is made
    // between here and the end of the writing.
    if (setjmp(png_jmpbuf(writer.png))) {  // NOLINT(cert-err52-cpp): libpng's error convention
        error = "cannot write " + path;
        return false;
    }
    png_init_io(writer.png, file.get());
    png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer.png, writer.info);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            row[static_cast<std::size_t>(x)] =
                darkWithMargin(symbol, x / moduleSize, y / moduleSize) ? kBlack : kWhite;
        png_write_row(writer.png, row.data());
    }
    png_write_end(writer.png, nullptr);
    return true;
}

}  // namespace norvik::desk
