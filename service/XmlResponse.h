// The response document the client reads: one root element whose children are the result code,
// the result lines and value, directives, presence, table definitions and row imports. Leaf
// values are written without surrounding blanks; texts go in CDATA because the client decodes no
// entities in element text. Everything is written as UTF-8 as it comes: a large account's rows
// are tens of megabytes, which travel once into the answer and are never converted as a whole.
#pragma once

#include "service/ClientTables.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <vector>

namespace zorvek::service {

// One column of a row as it is written: its text, in CDATA unless it is a plain number.
struct TField {
    const char *name;
    QString text;
    bool cdata;
};
using TRowFields = std::vector<TField>;

// The text with only the characters XML 1.0 allows: C0 controls other than TAB, LF and CR, lone
// surrogates and U+FFFE/U+FFFF are dropped, so that every answer stays well-formed whatever a
// stored value or an echoed request value holds.
QString xmlText(const QString &text);
// A text as one or more CDATA sections, with xmlText's characters only. "]]>" inside it is split as
// "]]]]><![CDATA[>", which the client's removal of every CDATA marker turns back into "]]>".
QString cdata(const QString &text);
// <name>value</name>... for every field, nothing between them, as UTF-8.
void appendRowElements(QByteArray &out, const TRowFields &fields);

class TResponse {
public:
    explicit TResponse(qint64 localNow);

    void setResult(int code) { fResult = code; }
    int result() const { return fResult; }
    void setResultsText(const QString &text);     // a message, in CDATA
    void setResultsMarkup(const QByteArray &markup); // UTF-8 XML fragment the caller parses (a row document)
    void setResultValue(const QString &value);
    const QString &resultValue() const { return fResultValue; }

    void addCommand(const QString &name, const QList<QPair<QString, QString>> &params);
    void addRunSql(const QString &sql); // one statement per directive: the client runs only the first
    void addStatus(qint64 contactId, int status);
    void addCreateTable(const TTableDef &table);
    // Adds a row to the import of that table (one import element per table and clear flag).
    void addRow(const TTableDef &table, bool clear, const TRowFields &fields);
    // An import without rows still refreshes the client's list that shows the table.
    void touchImport(const TTableDef &table, bool clear = false);
    bool hasImport(const TTableDef &table) const;

    void discardContent();  // keeps only the root: a failed command carries no data
    qsizetype size() const; // UTF-8 bytes written so far
    QByteArray toUtf8() const;

private:
    struct TImportSection {
        const TTableDef *table;
        bool clear;
        QByteArray rows;
    };
    TImportSection &section(const TTableDef &table, bool clear);

    qint64 fNow;
    int fResult = 0;
    bool fHasResults = false;
    QByteArray fResults; // already written: CDATA or markup
    bool fHasResultValue = false;
    QString fResultValue;
    QByteArray fCommands;
    QByteArray fStatus;
    QByteArray fCreateTables;
    std::vector<TImportSection> fImports;
    qsizetype fRowsSize = 0; // bytes in every import's rows
};

} // namespace zorvek::service
