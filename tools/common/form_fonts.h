// Fonts of the forms. A form names the fonts it was drawn with; where they
// are not installed, stand-ins follow them in the family list. Only installed
// families are kept, so that the font database neither looks up aliases for
// the missing ones nor searches for a fallback that the list already gives.
#pragma once

#include <QFont>
#include <QStringList>

namespace norvik::tools {

// The installed families of `wanted`, in its order.
QStringList installedFamilies(const QStringList& wanted);

// A font of the installed families of `wanted`, drawn unhinted: hinting runs
// the auto-hinter over every outline of a Chinese text, which cost more than
// building the whole rest of a form. Antialiased text at the forms' sizes
// reads as well without it.
QFont formFont(const QStringList& wanted);

}  // namespace norvik::tools
