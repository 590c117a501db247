// TResponseInterpreter: TfGlowny::AnaliseXML, the one reader of the server's response documents (and of
// the offline simulator's). It hands the caller the result code, lines and value, carries out the
// directives, and applies presence, schema and rows to the session database inside one transaction,
// then refreshes the lists that show the tables it touched. Everything it needs of the main window goes
// through TLinkHost. A large answer's rows are applied while it is parsed, as each row closes, so that
// its whole tree is never built, whenever that cannot change what the answer does.
#pragma once

#include <QString>
#include <QStringList>

class IXMLNode;
class QObject;
class TLinkHost;
class TQamDatabase;
class TXMLBuffers;

class TResponseInterpreter {
public:
    // Both are borrowed and outlive the interpreter; buffers parses the answers (and shows the
    // parser's message when one cannot be read). applyRowsWhileParsing false: every answer's whole
    // tree is built before anything of it is applied (what applying while parsing is checked against).
    TResponseInterpreter(TLinkHost &host, TXMLBuffers &buffers, bool applyRowsWhileParsing = true);

    // Interprets one answer. Params (may be null) is replaced by the lines of `results` when the answer
    // has one; ResultValue is emptied, then set from `resultvalue`. Returns the result code, 0 when the
    // answer has none or cannot be read. A database error stops the interpretation: what was written
    // before it is committed and the error (EQamError) passes on.
    int AnaliseXML(QObject *frm, const QString &XMLData, QStringList *Params, QString &ResultValue);

    // The table body of a `createtable` element: "name;type;size;;0@" per `field` child in document
    // order, the size left out for "int" and "double". Fields whose name is not a plain identifier
    // are left out.
    static QString TableBody(const IXMLNode &createTable);
    // Text split into lines at CR LF, LF or CR, as the caller's list takes `results`.
    static QStringList SplitLines(const QString &text);

private:
    class TImportWriter;
    class TRowStream;

    void RunDirective(const IXMLNode &command);
    void ApplyPresence(const IXMLNode &status);
    void ApplySchema(TQamDatabase &db, const IXMLNode &createTable);
    void ApplyImport(TQamDatabase &db, const IXMLNode &import);
    void RefreshAfterImport(const QString &table);

    TLinkHost &fHost;
    TXMLBuffers &fBuffers;
    const bool fApplyRowsWhileParsing;
};
