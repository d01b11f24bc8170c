#include "form_fonts.h"

#include <QFontDatabase>

namespace norvik::tools {

QStringList installedFamilies(const QStringList& wanted) {
    const QStringList installed = QFontDatabase::families();
    QStringList found;
    for (const QString& family : wanted)
        if (installed.contains(family, Qt::CaseInsensitive)) found << family;
    return found;
}

}  // namespace norvik::tools
