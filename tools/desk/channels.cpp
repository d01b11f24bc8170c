// Access channels and hand types with the names the tools use.
#include "norvik/desk/channels.h"

namespace norvik::desk {

// A vector is built at program start, so initialisers of static objects in other files cannot
// count on finding it filled.
const std::vector<Named> kChannels{
    {0, "any", "no restriction"},      {1, "male", "male guests"},         {2, "female", "female guests"},
    {3, "male-vip", "male VIP guests"}, {4, "female-vip", "female VIP guests"},
};

const std::vector<Named> kHandTypes{
    {0x45, "issue-card", "guest issue card"},     {0x42, "clear-card", "guest clear card"},
    {0x52, "replacement-card", "guest replacement card"}, {0x80, "service-card", "service card"},
    {0x90, "manager-card", "manager emergency card"},     {0xA0, "setting-card", "cabinet-lock setting card"},
};

namespace {

// Scans in list order and the first match wins, so a repeated value would hide the later label.
// Channel 3 gives "male VIP guests"; 5 matches no entry and gives "unrecognised", never an empty
// string.
std::string labelOf(const std::vector<Named>& names, std::uint8_t value) {
    for (const Named& entry : names)
        if (entry.value == value) return entry.label;
    return "unrecognised";
}

}  // namespace

std::string channelLabel(std::uint8_t channel) { return labelOf(kChannels, channel); }
std::string handTypeLabel(std::uint8_t type) { return labelOf(kHandTypes, type); }

}  // namespace norvik::desk
