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

void appendRowElements(QString &out, const TRowFields &fields) {
    for (const TField &field : fields) {
        out += QLatin1Char('<') + QLatin1String(field.name) + QLatin1Char('>');
        out += field.cdata ? cdata(field.text) : xmlText(field.text);
        out += QLatin1String("</") + QLatin1String(field.name) + QLatin1Char('>');
    }
}

TResponse::TResponse(qint64 localNow) : fNow(localNow) {}

void TResponse::setResultsText(const QString &text) {
    fHasResults = true;
    fResults = cdata(text);
}

void TResponse::setResultsMarkup(const QString &markup) {
    fHasResults = true;
    fResults = markup;
}

void TResponse::setResultValue(const QString &value) {
    fHasResultValue = true;
    fResultValue = value;
}

void TResponse::addCommand(const QString &name, const QList<QPair<QString, QString>> &params) {
    fCommands += QStringLiteral("<command name=\"%1\">").arg(attribute(name));
    for (const auto &[paramName, value] : params)
        fCommands += QStringLiteral("<param name=\"%1\">").arg(attribute(paramName)) + cdata(value) +
                     QLatin1String("</param>");
    fCommands += QLatin1String("</command>\n");
}

void TResponse::addRunSql(const QString &sql) {
    addCommand(QStringLiteral("runsql"), {{"param", sql}});
}

void TResponse::addStatus(qint64 contactId, int status) {
    fStatus += QStringLiteral("<user id=\"%1\" status=\"%2\"/>").arg(contactId).arg(status);
}

void TResponse::addCreateTable(const TTableDef &table) {
    fCreateTables += QStringLiteral("<createtable name=\"%1\">").arg(QLatin1String(table.name));
    for (const TColumnDef &column : table.columns) {
        const bool sized = column.type == TColumnType::Varchar;
        fCreateTables += QStringLiteral("<field name=\"%1\" type=\"%2\" size=\"%3\"/>")
                             .arg(QLatin1String(column.name), columnTypeName(column.type),
                                  sized ? QString::number(column.size) : QString());
    }
    fCreateTables += QLatin1String("</createtable>\n");
}

TResponse::TImportSection &TResponse::section(const TTableDef &table, bool clear) {
    for (TImportSection &s : fImports) {
        if (s.table == &table && s.clear == clear)
            return s;
    }
    fImports.push_back({&table, clear, QString()});
    return fImports.back();
}

void TResponse::addRow(const TTableDef &table, bool clear, const TRowFields &fields) {
    QString &rows = section(table, clear).rows;
    const qsizetype before = rows.size();
    rows += QLatin1String("<row>");
    appendRowElements(rows, fields);
    rows += QLatin1String("</row>\n");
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
    QString out;
    out.reserve(256 + fCommands.size() + fCreateTables.size());
    out += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    out += QStringLiteral("<root version=\"1.0\" datetime=\"%1\">\n").arg(formatLocalDateTime(fNow));
    out += QStringLiteral("<result>%1</result>\n").arg(fResult);
    if (fHasResults)
        out += QLatin1String("<results>") + fResults + QLatin1String("</results>\n");
    if (fHasResultValue)
        out += QLatin1String("<resultvalue>") + cdata(fResultValue) + QLatin1String("</resultvalue>\n");
    out += fCommands;
    if (!fStatus.isEmpty())
        out += QLatin1String("<status>") + fStatus + QLatin1String("</status>\n");
    out += fCreateTables;
    for (const TImportSection &s : fImports) {
        out +=
            QStringLiteral("<import table=\"%1\"%2>")
                .arg(QLatin1String(s.table->name), s.clear ? QStringLiteral(" clear=\"true\"") : QString());
        out += s.rows;
        out += QLatin1String("</import>\n");
    }
    out += QLatin1String("</root>\n");
    return out.toUtf8();
}

} // namespace zorvek::service
