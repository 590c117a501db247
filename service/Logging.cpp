// Logging categories of the server, and escaping of logged values.
#include "service/Logging.h"

namespace zorvek::service {

Q_LOGGING_CATEGORY(lcService, "zorvek.server")
Q_LOGGING_CATEGORY(lcRequest, "zorvek.server.request")

QString logSafe(QStringView value) {
    QString safe;
    safe.reserve(value.size());
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u == '\\')
            safe += QLatin1String("\\\\");
        else if (u == '\r')
            safe += QLatin1String("\\r");
        else if (u == '\n')
            safe += QLatin1String("\\n");
        else if (u == '\t')
            safe += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7f)
            safe += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else if ((u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            safe += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            safe += c;
    }
    return safe;
}

} // namespace zorvek::service
