#include "memory/settings.h"

#include <QUrl>

namespace quintaro {

QString whatsapp_link_for(const QString& number) {
    QString digits;
    for (const QChar c : number) {
        if (c.isDigit()) digits += c;
    }
    return QStringLiteral("https://wa.me/") + digits;
}

QString support_mail_link() {
    return QStringLiteral("mailto:") + SUPPORT_EMAIL + QStringLiteral("?subject=") +
           QString::fromLatin1(QUrl::toPercentEncoding(APP_NAME));
}

}  // namespace quintaro
