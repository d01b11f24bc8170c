// Access channels and hand types with the names the tools use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvik::desk {

struct Named {
    std::uint8_t value;
    const char* name;   // the argument word: "female"
    const char* label;  // the words shown: "female guests"
};
extern const std::vector<Named> kChannels;
extern const std::vector<Named> kHandTypes;
std::string channelLabel(std::uint8_t channel);  // "unrecognised" beyond the list
std::string handTypeLabel(std::uint8_t type);

}  // namespace norvik::desk
