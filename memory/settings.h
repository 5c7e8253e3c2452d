#pragma once
// Names and support contacts shown by the window. The contacts are settings of the build
// (QUINTARO_SUPPORT_WHATSAPP and QUINTARO_SUPPORT_EMAIL in CMakeLists.txt).

#include <QString>

#ifndef QUINTARO_SUPPORT_WHATSAPP
#define QUINTARO_SUPPORT_WHATSAPP "+00 000 000 0000"
#endif
#ifndef QUINTARO_SUPPORT_EMAIL
#define QUINTARO_SUPPORT_EMAIL "support@example.com"
#endif

namespace quintaro {

inline const QString APP_NAME = QStringLiteral("Quintaro");
inline const QString VENDOR = QStringLiteral("Orvanel");
inline const QString SUPPORT_EMAIL = QStringLiteral(QUINTARO_SUPPORT_EMAIL);
inline const QString WHATSAPP_NUMBER = QStringLiteral(QUINTARO_SUPPORT_WHATSAPP);
inline const QString MAKER_LINE = QStringLiteral("Quintaro by Orvanel · one folder, every network");

// The chat link for a number as shown to people ("+44 20 7946 0000"): its digits only.
QString whatsapp_link_for(const QString& number);

inline const QString WHATSAPP_LINK = whatsapp_link_for(WHATSAPP_NUMBER);

// "Quintaro — Orvanel"
inline const QString WINDOW_TITLE = APP_NAME + QStringLiteral(" — ") + VENDOR;

// "mailto:<address>?subject=Quintaro", the subject percent-encoded.
QString support_mail_link();

}  // namespace quintaro
