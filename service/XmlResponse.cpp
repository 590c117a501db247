// Writing the response document.
#include "service/XmlResponse.h"
#include "service/Values.h"

#include <QRegularExpression>

namespace zorvek::service {

namespace {

// Attribute values here are names and numbers of the server's own; the client decodes only
// &lt; and &gt; in attributes, so nothing else may ever be escaped.
QString attribute(const QString &value) {
    QString out = xmlText(value);
    out.replace(QLatin1Char('<'), QLatin1String("&lt;")).replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('"'), QLatin1Char('\''));
    return out;
}

// TAB, LF, CR and U+0020 to U+FFFD (surrogates are judged in pairs by the caller).
bool xmlAllowed(char16_t c) {
    return c >= 0x20 ? c < 0xFFFE : c == 0x09 || c == 0x0A || c == 0x0D;
}

// Appends the text as UTF-8 when it needs nothing done to it: every character one XML allows and,
// inside CDATA, no "<" and no "]]>". Otherwise appends nothing and returns false. Nearly every
// stored value takes this road, in one pass and without a copy of its own.
bool appendPlainUtf8(QByteArray &out, QStringView text, bool inCdata) {
    const qsizetype at = out.size();
    out.resize(at + text.size() * 3); // the most a UTF-16 unit takes in UTF-8; grows geometrically
    char *to = out.data() + at;
    const char16_t *const begin = text.utf16();
    const char16_t *const end = begin + text.size();
    const char16_t *c = begin;
    for (; c < end; ++c) {
        const char16_t u = *c;
        if (u < 0x80) {
            const bool refused = u < 0x20 ? !xmlAllowed(u)
                                          : inCdata && (u == u'<' || (u == u'>' && c - begin >= 2 &&
                                                                      c[-1] == u']' && c[-2] == u']'));
            if (refused)
                break;
            *to++ = char(u);
        } else if (u < 0x800) {
            *to++ = char(0xC0 | (u >> 6));
            *to++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && c + 1 < end && QChar::isLowSurrogate(c[1])) {
            const char32_t code = QChar::surrogateToUcs4(u, c[1]);
            ++c;
            *to++ = char(0xF0 | (code >> 18));
            *to++ = char(0x80 | ((code >> 12) & 0x3F));
            *to++ = char(0x80 | ((code >> 6) & 0x3F));
            *to++ = char(0x80 | (code & 0x3F));
        } else if (QChar::isSurrogate(u) || !xmlAllowed(u)) {
            break;
        } else {
            *to++ = char(0xE0 | (u >> 12));
            *to++ = char(0x80 | ((u >> 6) & 0x3F));
            *to++ = char(0x80 | (u & 0x3F));
        }
    }
    if (c != end) {
        out.resize(at);
        return false;
    }
    out.resize(to - out.constData());
    return true;
}

// A value as cdata() or xmlText() write it, the common case straight into the UTF-8 text.
void appendValue(QByteArray &out, const QString &text, bool inCdata) {
    if (!inCdata) {
        if (!appendPlainUtf8(out, text, false))
            out += xmlText(text).toUtf8();
        return;
    }
    out += "<![CDATA[";
    if (appendPlainUtf8(out, text, true)) {
        out += "]]>";
        return;
    }
    out.chop(9);
    out += cdata(text).toUtf8();
}

} // namespace

QString xmlText(const QString &text) {
    // Most texts are clean: copy only when something has to go.
    const qsizetype size = text.size();
    qsizetype i = 0;
    for (; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (!xmlAllowed(c) || QChar::isSurrogate(c))
            break;
    }
    if (i == size)
        return text;
    QString out;
    out.reserve(size);
    out.append(QStringView(text).left(i));
    for (; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out.append(text[i]).append(text[i + 1]);
            ++i;
        } else if (xmlAllowed(c) && !QChar::isSurrogate(c)) {
            out.append(text[i]);
        }
    }
    return out;
}

QString cdata(const QString &text) {
    QString out = QStringLiteral("<![CDATA[");
    const QString value = xmlText(text);
    if (!value.contains(QLatin1String("]]>")) && !value.contains(QLatin1Char('<'))) {
        out += value;
    } else {
        // A marker inside the value is split across two sections: "]]>" would end the section,
        // and the client drops every "<![CDATA[" (any case) it reads.
        static const QRegularExpression marker(QStringLiteral("\\]\\]>|<(?=!\\[CDATA\\[)"),
                                               QRegularExpression::CaseInsensitiveOption);
        qsizetype last = 0;
        for (auto found = marker.globalMatch(value); found.hasNext();) {
            const QRegularExpressionMatch match = found.next();
            out += QStringView(value).mid(last, match.capturedStart() - last);
            out += match.capturedLength() == 3 ? QLatin1String("]]]]><![CDATA[>")
                                               : QLatin1String("<]]><![CDATA[");
            last = match.capturedEnd();
        }
        out += QStringView(value).mid(last);
    }
    out += QLatin1String("]]>");
    return out;
}

void appendRowElements(QByteArray &out, const TRowFields &fields) {
    for (const TField &field : fields) {
        out += '<';
        out += field.name;
        out += '>';
        appendValue(out, field.text, field.cdata);
        out += "</";
        out += field.name;
        out += '>';
    }
}

TResponse::TResponse(qint64 localNow) : fNow(localNow) {}

void TResponse::setResultsText(const QString &text) {
    fHasResults = true;
    fResults = cdata(text).toUtf8();
}

void TResponse::setResultsMarkup(const QByteArray &markup) {
    fHasResults = true;
    fResults = markup;
}

void TResponse::setResultValue(const QString &value) {
    fHasResultValue = true;
    fResultValue = value;
}

void TResponse::addCommand(const QString &name, const QList<QPair<QString, QString>> &params) {
    QString command = QStringLiteral("<command name=\"%1\">").arg(attribute(name));
    for (const auto &[paramName, value] : params)
        command += QStringLiteral("<param name=\"%1\">").arg(attribute(paramName)) + cdata(value) +
                   QLatin1String("</param>");
    command += QLatin1String("</command>\n");
    fCommands += command.toUtf8();
}

void TResponse::addRunSql(const QString &sql) {
    addCommand(QStringLiteral("runsql"), {{"param", sql}});
}

void TResponse::addStatus(qint64 contactId, int status) {
    fStatus += "<user id=\"" + QByteArray::number(contactId) + "\" status=\"" + QByteArray::number(status) +
               "\"/>";
}

void TResponse::addCreateTable(const TTableDef &table) {
    fCreateTables += QByteArray("<createtable name=\"") + table.name + "\">";
    for (const TColumnDef &column : table.columns) {
        const bool sized = column.type == TColumnType::Varchar;
        fCreateTables += QByteArray("<field name=\"") + column.name + "\" type=\"" +
                         columnTypeName(column.type).toLatin1() + "\" size=\"" +
                         (sized ? QByteArray::number(column.size) : QByteArray()) + "\"/>";
    }
    fCreateTables += "</createtable>\n";
}

TResponse::TImportSection &TResponse::section(const TTableDef &table, bool clear) {
    for (TImportSection &s : fImports) {
        if (s.table == &table && s.clear == clear)
            return s;
    }
    fImports.push_back({&table, clear, QByteArray()});
    return fImports.back();
}

void TResponse::addRow(const TTableDef &table, bool clear, const TRowFields &fields) {
    QByteArray &rows = section(table, clear).rows;
    const qsizetype before = rows.size();
    rows += "<row>";
    appendRowElements(rows, fields);
    rows += "</row>\n";
    fRowsSize += rows.size() - before;
}

void TResponse::touchImport(const TTableDef &table, bool clear) {
    section(table, clear);
}

bool TResponse::hasImport(const TTableDef &table) const {
    for (const TImportSection &s : fImports) {
        if (s.table == &table)
            return true;
    }
    return false;
}

void TResponse::discardContent() {
    fHasResults = false;
    fResults.clear();
    fHasResultValue = false;
    fResultValue.clear();
    fCommands.clear();
    fStatus.clear();
    fCreateTables.clear();
    fImports.clear();
    fRowsSize = 0;
}

qsizetype TResponse::size() const {
    return fResults.size() + fResultValue.size() + fCommands.size() + fStatus.size() + fCreateTables.size() +
           fRowsSize;
}

QByteArray TResponse::toUtf8() const {
    QByteArray head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<root version=\"1.0\" datetime=\"%1\">\n<result>%2</result>\n")
                          .arg(formatLocalDateTime(fNow))
                          .arg(fResult)
                          .toUtf8();
    if (fHasResults)
        head += "<results>" + fResults + "</results>\n";
    if (fHasResultValue)
        head += "<resultvalue>" + cdata(fResultValue).toUtf8() + "</resultvalue>\n";
    // The rows are most of a large answer: they are copied once, into a text of the final size.
    QByteArray out;
    out.reserve(head.size() + size() + 64 * qsizetype(fImports.size() + 2));
    out += head;
    out += fCommands;
    if (!fStatus.isEmpty())
        out += "<status>" + fStatus + "</status>\n";
    out += fCreateTables;
    for (const TImportSection &s : fImports) {
        out += QByteArray("<import table=\"") + s.table->name + (s.clear ? "\" clear=\"true\">" : "\">");
        out += s.rows;
        out += "</import>\n";
    }
    out += "</root>\n";
    return out;
}

} // namespace zorvek::service
