#include "form_fonts.h"

#include <QFontDatabase>

namespace norvik::tools {

// The database's list of families is built anew at every call: it is taken
// once (a font installed while a tool runs is seen at its next start).
QStringList installedFamilies(const QStringList& wanted) {
    static const QStringList installed = QFontDatabase::families();
    QStringList found;
    for (const QString& family : wanted)
        if (installed.contains(family, Qt::CaseInsensitive)) found << family;
    return found;
}

QFont formFont(const QStringList& wanted) {
    QFont font;
    font.setFamilies(installedFamilies(wanted));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

}  // namespace norvik::tools
