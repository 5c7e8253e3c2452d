#pragma once
// Conversions between the kit's plain values (UTF-8 texts, "#rrggbb" colours) and Qt types.

#include <QColor>
#include <QString>
#include <string>
#include <string_view>

#include "style/kit_colours.h"

namespace quintaro {

inline QString to_qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string to_std(const QString& text) { return text.toStdString(); }

// Accepts every form the colour functions accept ("#abc", either case) and, like the
// toolkit, colour names such as "white"; anything else gives an invalid QColor.
inline QColor to_qcolor(std::string_view colour) { return QColor(to_qstring(colour)); }

// "#rrggbb" in lower case, the form the colour functions return.
inline std::string from_qcolor(const QColor& colour) { return colour.name(QColor::HexRgb).toStdString(); }

}  // namespace quintaro
