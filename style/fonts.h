#pragma once
// Turns the kit's plain font values into toolkit fonts (sizes in points).

#include <QFont>
#include <QString>

#include "style/kit_colours.h"

namespace quintaro {

inline QFont to_qfont(const FontSpec& spec) {
    QFont font(QString::fromUtf8(spec.family.data(), static_cast<qsizetype>(spec.family.size())));
    font.setPointSize(spec.points);
    font.setBold(spec.bold);
    return font;
}

}  // namespace quintaro
