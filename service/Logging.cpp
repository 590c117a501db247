// Logging categories of the server, escaping of logged values, and the two formats of the log.
#include "service/Logging.h"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace zorvek::service {

// Formats the server's log messages as text or JSON lines, writes them to stderr and counts the
// failures among them. Once setLogFormat has installed writeLine as Qt's message handler, each
// message that Qt lets through ends there. TLogLine gathers key and value pairs already in the
// chosen format and sends them under lcRequest, the category by which jsonLine knows that the text
// is ready-made JSON members. The format must therefore be set before a TLogLine is begun, or its
// fields and the line around them would disagree.
Q_LOGGING_CATEGORY(lcService, "zorvek.server")
Q_LOGGING_CATEGORY(lcRequest, "zorvek.server.request")

namespace {

TLogFormat logFormat = TLogFormat::Text;
// Relaxed order is enough, as the count guards no other data.
std::atomic<quint64> failures{0};

// A JSON string's content: quotes, backslashes and every character logSafe escapes as \uNNNN.
QString jsonEscaped(QStringView value) {
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\')
            escaped += QLatin1Char('\\') + c;
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            escaped += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}

const char *levelName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "error";
    case QtFatalMsg:
        return "fatal";
    }
    return "info";
}

// The local time as yyyy-MM-dd hh:mm:ss.zzz. Not through QDateTime, which has the C library read
// the time-zone file again for every line.
QString localTimeStamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[64];
    // The tm fields count years from 1900 and months from 0. The division truncates, so 999999999
    // ns gives 999 and the fraction keeps three digits.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  long(now.tv_nsec / 1000000));
    return QString::fromLatin1(text);
}

// A line of the text format: the time, the level where it is a warning or an error, the message.
QString textLine(QtMsgType type, const QString &message) {
    const char *level = type == QtWarningMsg ? " warning " : type == QtCriticalMsg ? " error " : " ";
    return localTimeStamp() + QLatin1String(level) + message + QLatin1Char('\n');
}

// Request lines bring their members; any other message becomes "msg".
QString jsonLine(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    // Whatever is logged under lcRequest goes in unescaped, so it must already be valid JSON
    // members.
    const bool structured = context.category && qstrcmp(context.category, lcRequest().categoryName()) == 0;
    // One arg call with all four values fills the places in a single pass; chained calls would
    // take a "%1" inside a message for a place to fill.
    return QStringLiteral("{\"time\":\"%1\",\"level\":\"%2\",\"category\":\"%3\",%4}\n")
        .arg(localTimeStamp(), QLatin1String(levelName(type)),
             QLatin1String(context.category ? context.category : "default"),
             structured ? message : QStringLiteral("\"msg\":\"%1\"").arg(jsonEscaped(message)));
}

void writeLine(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        failures.fetch_add(1, std::memory_order_relaxed);
    const QString line =
        logFormat == TLogFormat::Json ? jsonLine(type, context, message) : textLine(type, message);
    // The line goes out with its newline in one call, which keeps lines from several threads
    // whole.
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

} // namespace

QString logSafe(QStringView value) {
    QString safe;
    safe.reserve(value.size());
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        // Doubling the backslash keeps a typed \n, logged as \\n, distinct from a real line break,
        // logged as \n.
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

quint64 loggedFailures() {
    return failures.load(std::memory_order_relaxed);
}

// Until this is called Qt's own handler is in place and loggedFailures stays at 0.
void setLogFormat(TLogFormat format) {
    logFormat = format;
    qInstallMessageHandler(writeLine);
}

// The value must arrive escaped for the current format, and the key is written as it is. The
// quoted flag matters only for JSON; in text, add has already put in any quotes.
void TLogLine::addRaw(const char *key, const QString &value, bool quoted) {
    const bool json = logFormat == TLogFormat::Json;
    if (!fText.isEmpty())
        fText += QLatin1Char(json ? ',' : ' ');
    if (json)
        fText += QLatin1Char('"') + QLatin1String(key) + QLatin1String("\":") +
                 (quoted ? QLatin1Char('"') + value + QLatin1Char('"') : value);
    else
        fText += QLatin1String(key) + QLatin1Char('=') + value;
}

TLogLine &TLogLine::add(const char *key, QStringView value) {
    if (logFormat == TLogFormat::Json) {
        addRaw(key, jsonEscaped(value), true);
        return *this;
    }
    QString safe = logSafe(value);
    // Quotes keep a value in one piece where fields are split at spaces and equals signs: say "hi"
    // becomes "say \"hi\"", and an empty value shows as "".
    if (safe.isEmpty() || safe.contains(QLatin1Char(' ')) || safe.contains(QLatin1Char('"')) ||
        safe.contains(QLatin1Char('=')))
        safe = QLatin1Char('"') + safe.replace(QLatin1Char('"'), QLatin1String("\\\"")) + QLatin1Char('"');
    addRaw(key, safe, false);
    return *this;
}

TLogLine &TLogLine::add(const char *key, qint64 value) {
    addRaw(key, QString::number(value), false);
    return *this;
}

TLogLine &TLogLine::addMilliseconds(double ms) {
    // Fixed notation with one decimal, so 12.34 is logged as 12.3 and a large value gets no
    // exponent.
    addRaw("ms", QString::number(ms, 'f', 1), false);
    return *this;
}

void TLogLine::write() const {
    // Without noquote, QDebug would put the whole text in quotes and escape those inside, which
    // would break the JSON members.
    qCInfo(lcRequest).noquote() << fText;
}

} // namespace zorvek::service
