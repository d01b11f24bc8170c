#include "hex_digits.h"

namespace norvik::tools {

QString hexText(const std::uint8_t* bytes, std::size_t count) { return QString::fromStdString(hex::text(bytes, count)); }

}  // namespace norvik::tools
