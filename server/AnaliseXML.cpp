// The response interpreter. Order of one answer: transaction, result code, lines and value, directives,
// then (only while a session database is open) presence, schema, rows and list refreshes, the local
// message analysis, commit. The rows of an answer whose document element holds no directive and no
// presence, and whose schema comes before its imports (every answer of our server), are applied while
// it is parsed, in that same order: a synchronisation's tree would be several times the size of its
// text. Any other order found on the way takes back what was applied and goes the whole-tree way. Table and
// column names that come with an answer are written into SQL only when they are plain identifiers; a refused
// name skips its table or column and the rest still applies.
#include "server/AnaliseXML.h"

#include "db/QamDatabases.h"
#include "db/QamDatabasesDB.h"
#include "server/LinkHost.h"
#include "server/LinkLogging.h"
#include "util/QamUserPrompt.h"
#include "xml/QamXMLBuffer.h"
#include "xml/QamXMLProvider.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

Q_LOGGING_CATEGORY(lcLink, "zorvek.server")

namespace {

// The steps of a large answer (parsed, applied), for whoever times a synchronisation; off by default.
Q_LOGGING_CATEGORY(lcAnswerSteps, "zorvek.server.steps", QtWarningMsg)

// `result` as a number; 0 when it is not one.
int ReadCode(const QString &text) {
    bool ok = false;
    const int code = text.toInt(&ok);
    return ok ? code : 0;
}

// The address of a `run` directive when it is an http or https address; an empty address otherwise.
QUrl WebAddress(const QString &text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !url.host().isEmpty())
        return url;
    return QUrl();
}

// The value of a directive's parameter: the first `param` child whose `name` is exactly name.
QString DirectiveParam(const IXMLNode &command, QStringView name) {
    const IXMLNode *param = command.fChildNodes.FindNode(u"param", u"name", name);
    return param ? param->Text() : QString();
}

// Whether the import key names a row of the table. Only a whole number names a row, so that the key
// never becomes part of a condition; any other key counts as missing and the row is inserted.
bool KeyExists(TQamDatabase &db, const QString &table, const QString &key) {
    bool whole = false;
    const qint64 id = key.trimmed().toLongLong(&whole);
    return whole && db.IdExists(table, id);
}

// A row cell's text, as IXMLNode::Text reads it. The common cell, one CDATA section or no markup at all,
// is not copied: the text borrows its characters from the answer, which outlives the row writer that
// takes it. Anything else is left to Text.
QString CellText(const IXMLNode &cell) {
    const QStringView raw = cell.fText.Raw();
    if (cell.fText.Kind() != TXMLText::CData || raw.isEmpty())
        return cell.Text();
    const auto plain = [](QStringView text) {
        return std::none_of(text.begin(), text.end(), [](QChar c) { return c == u'<' || c == u']'; });
    };
    const auto borrowed = [](QStringView text) { return QString::fromRawData(text.data(), text.size()); };
    constexpr QLatin1String Open("<![CDATA[");
    constexpr QLatin1String Close("]]>");
    if (raw.size() >= Open.size() + Close.size() &&
        (raw.startsWith(Open) || raw.startsWith(Open, Qt::CaseInsensitive)) && raw.endsWith(Close)) {
        const QStringView inner = raw.sliced(Open.size(), raw.size() - Open.size() - Close.size());
        // No other "<" or "]": the two markers are the only ones Text drops.
        if (!inner.isEmpty() && plain(inner))
            return borrowed(inner);
    } else if (plain(raw)) {
        return borrowed(raw);
    }
    return cell.Text();
}

} // namespace

bool PresenceLook(const QString &code, TPresenceLook &look) {
    if (code == QLatin1String("1"))
        look = {QStringLiteral("online"), 255, 255, 0};
    else if (code == QLatin1String("2"))
        look = {QStringLiteral("offline"), 128, 128, 128};
    else if (code == QLatin1String("3"))
        look = {QStringLiteral("--"), 128, 128, 128};
    else
        return false;
    return true;
}

// Writes the rows of one import into its table, one by one: the same for an import read whole and for one
// whose rows are applied as they are parsed.
class TResponseInterpreter::TImportWriter {
public:
    // Reads the import's table and flags and, when the table takes rows and the import says so, empties it.
    TImportWriter(TQamDatabase &db, const IXMLNode &import);
    // Writes one child of the import; a child not named "row" is passed over.
    void Row(const IXMLNode &row);
    const QString &Table() const { return fTable; }

private:
    // Whether a row child's name is a writable column of the table. The columns do not change during an
    // import, and rows repeat their children in the same order, so the answer found for the same
    // position in the previous row is tried first.
    struct TColumnAnswer {
        QString name;
        bool writable;
        QString type; // the column's type in the table, when writable
        bool isKey;   // the column is "id"
    };

    TQamDatabase &fDb;
    QString fTable;
    bool fClear = false;
    std::unique_ptr<TQamInsertUpdateRow> fWriter; // emptied for every row; null when no row is written
    std::vector<TColumnAnswer> fColumns;
};

TResponseInterpreter::TImportWriter::TImportWriter(TQamDatabase &db, const IXMLNode &import)
    : fDb(db), fTable(import.getAttributes(u"table")),
      fClear(import.getAttributes(u"clear") == QLatin1String("true")) {
    const bool plain = IsPlainIdentifier(fTable);
    if (!fTable.isEmpty() && !plain)
        qCWarning(lcLink) << "import: table name refused:" << fTable;
    if (!plain || !db.TableExists(fTable))
        return;
    if (fClear)
        db.ExecSQL(QStringLiteral("DELETE FROM ") + fTable);
    fWriter = db.InsertUpdateRow(fTable);
}

void TResponseInterpreter::TImportWriter::Row(const IXMLNode &row) {
    if (!fWriter || row.fLocalName != QLatin1String("row"))
        return;
    QString key = QStringLiteral("0");
    fWriter->Clear();
    const auto &cells = row.fChildNodes.fLista;
    for (size_t i = 0; i < cells.size(); ++i) {
        const QString &column = cells[i]->fLocalName;
        if (i == fColumns.size())
            fColumns.push_back({QString(), false, QString(), false});
        if (fColumns[i].name != column || fColumns[i].name.isNull()) {
            const bool writable = IsPlainIdentifier(column) && fDb.FieldExists(column, fTable);
            fColumns[i] = {column, writable, writable ? fDb.FieldType(column, fTable) : QString(),
                           column == QLatin1String("id")};
        }
        const bool isKey = fColumns[i].isKey;
        if (!isKey && !fColumns[i].writable)
            continue;
        const QString value = CellText(*cells[i]);
        if (isKey)
            key = value;
        if (fColumns[i].writable)
            fWriter->AddTableTyped(column, fColumns[i].type, value);
    }
    if (fClear || !KeyExists(fDb, fTable, key))
        key = QStringLiteral("0");
    fWriter->Execute(key);
}

// Applies an answer's schema and rows while it is parsed. It starts at the first child of an import to
// close, or at the first import to close, unless a directive or a presence list came before (those are
// carried out before anything is applied, and a logout directive ends the session): then the whole tree
// is built and nothing is taken. It applies the schema seen so far inside a savepoint, then each
// import's rows as they close and its list refresh when the import closes. A directive, presence list or
// schema after that, or an error of the database, stops the parse: what was applied is taken back and
// the answer goes the whole-tree way, which does what it does in the order the answer must be done in.
class TResponseInterpreter::TRowStream : public TXMLRowObserver {
public:
    // Ends the parse: the answer is to go the whole-tree way.
    struct TStop {};

    TRowStream(TResponseInterpreter &interpreter, TQamDatabase &db) : fInterpreter(interpreter), fDb(db) {}

    bool ImportChildClosed(const IXMLNode &import, const IXMLNode &child) override {
        if (fState == Whole)
            return false;
        Apply([&] {
            Start();
            if (fImport != &import) {
                fImport = &import;
                fWriter.emplace(fDb, import);
            }
            fWriter->Row(child);
        });
        return true;
    }

    void DocumentChildClosed(const IXMLNode &child) override {
        if (fState == Whole)
            return;
        const QString &name = child.fLocalName;
        const bool directive = name == QLatin1String("command") || name == QLatin1String("status");
        if (directive && fState == Waiting) {
            fState = Whole;
        } else if (directive || (name == QLatin1String("createtable") && fState == Streaming)) {
            throw TStop{};
        } else if (name == QLatin1String("createtable")) {
            fSchema.push_back(&child);
        } else if (name == QLatin1String("import")) {
            Apply([&] {
                Start();
                if (fImport != &child)
                    fWriter.emplace(fDb, child);
                const QString table = fWriter->Table();
                fWriter.reset();
                fImport = nullptr;
                fRefreshed.append(table);
                fInterpreter.RefreshAfterImport(table);
            });
        }
    }

    // Whether rows were applied while parsing (then the tree lacks them).
    bool Streamed() const { return fState == Streaming; }
    // The time spent applying.
    qint64 AppliedNs() const { return fAppliedNs; }
    // The parse succeeded: what was applied stays.
    void Keep() {
        if (fState == Streaming)
            fDb.ExecSQLInline(QStringLiteral("RELEASE ") + Savepoint);
    }
    // Takes back what was applied; the lists refreshed since show the database as it is again.
    void Undo() {
        if (fState != Streaming)
            return;
        fState = Whole;
        fWriter.reset();
        fDb.ExecSQLInline(QStringLiteral("ROLLBACK TO ") + Savepoint);
        fDb.ExecSQLInline(QStringLiteral("RELEASE ") + Savepoint);
        // The schema may have changed back: the table and column caches and kept statements go.
        fDb.ClearBuffers();
        for (const QString &table : std::as_const(fRefreshed))
            fInterpreter.RefreshAfterImport(table);
    }

private:
    enum TState {
        Waiting,   // nothing applied yet
        Streaming, // applying while parsing
        Whole,     // nothing taken: the whole tree is applied after the parse
    };
    static constexpr QLatin1String Savepoint{"answer_rows"};

    void Start() {
        if (fState == Streaming)
            return;
        fDb.ExecSQLInline(QStringLiteral("SAVEPOINT ") + Savepoint);
        fState = Streaming;
        for (const IXMLNode *createTable : fSchema)
            fInterpreter.ApplySchema(fDb, *createTable);
    }
    // Runs a step of applying; an error of the database stops the parse.
    template <typename F>
    void Apply(F step) {
        QElapsedTimer timer;
        timer.start();
        try {
            step();
        } catch (const std::exception &error) {
            qCInfo(lcLink) << "applying while parsing stopped:" << error.what();
            throw TStop{};
        }
        fAppliedNs += timer.nsecsElapsed();
    }

    TResponseInterpreter &fInterpreter;
    TQamDatabase &fDb;
    TState fState = Waiting;
    std::vector<const IXMLNode *> fSchema; // createtable children seen while waiting
    const IXMLNode *fImport = nullptr;     // the import whose rows fWriter writes
    std::optional<TImportWriter> fWriter;
    QStringList fRefreshed; // tables whose lists were refreshed while applying
    qint64 fAppliedNs = 0;
};

TResponseInterpreter::TResponseInterpreter(TLinkHost &host, TXMLBuffers &buffers, bool applyRowsWhileParsing)
    : fHost(host), fBuffers(buffers), fApplyRowsWhileParsing(applyRowsWhileParsing) {}

QStringList TResponseInterpreter::SplitLines(const QString &text) {
    if (text.isEmpty())
        return {};
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineBreak);
    // A break after the last line ends it; it does not open another one.
    if (lines.size() > 1 && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

QString TResponseInterpreter::TableBody(const IXMLNode &createTable) {
    QString body;
    for (const IXMLNode *field = createTable.fChildNodes.FindNode(u"field"); field;
         field = field->NextSibling()) {
        if (field->fLocalName != QLatin1String("field"))
            continue;
        const QString name = field->getAttributes(u"name");
        if (!IsPlainIdentifier(name)) {
            qCWarning(lcLink) << "createtable: column name refused:" << name;
            continue;
        }
        const QString type = field->getAttributes(u"type");
        const bool sized = type != QLatin1String("int") && type != QLatin1String("double");
        body += name + QLatin1Char(';') + type + QLatin1Char(';') +
                (sized ? field->getAttributes(u"size") : QString()) + QStringLiteral(";;0@");
    }
    return body;
}

int TResponseInterpreter::AnaliseXML(QObject *frm, const QString &XMLData, QStringList *Params,
                                     QString &ResultValue) {
    Q_UNUSED(frm);
    TQamDatabase *const session = fHost.SessionDatabase();
    if (session)
        session->BeginTransaction();
    int code = 0;
    ResultValue.clear();
    try {
        // The document lives only inside this block: it is released before the commit.
        std::unique_ptr<TXMLDocument> document;
        bool streamed = false;
        qint64 appliedNs = 0;
        if (session && fApplyRowsWhileParsing) {
            TRowStream stream(*this, *session);
            try {
                document = fBuffers.ParseXMLCode(XMLData, &stream);
            } catch (const TRowStream::TStop &) {
                stream.Undo();
                document = fBuffers.ParseXMLCode(XMLData);
            }
            if (!document) {
                // A text that cannot be parsed applies nothing.
                stream.Undo();
            } else {
                stream.Keep();
                streamed = stream.Streamed();
            }
            appliedNs = stream.AppliedNs();
        } else {
            document = fBuffers.ParseXMLCode(XMLData);
        }
        qCDebug(lcAnswerSteps).nospace()
            << "answer parsed: " << XMLData.size() << " characters, rows applied " << appliedNs / 1000000
            << " ms of it";
        if (document && document->fDocumentElement) {
            const IXMLNodeList &children = document->fDocumentElement->fChildNodes;
            if (const IXMLNode *result = children.FindNode(u"result"))
                code = ReadCode(result->Text());
            if (const IXMLNode *results = children.FindNode(u"results"); results && Params)
                *Params = SplitLines(results->Text().trimmed());
            if (const IXMLNode *value = children.FindNode(u"resultvalue"))
                ResultValue = value->Text().trimmed();

            // Rows applied while parsing leave no directive, presence, schema or rows to apply here.
            for (const IXMLNode *node = streamed ? nullptr : children.FindNode(u"command"); node;
                 node = node->NextSibling()) {
                if (node->fLocalName == QLatin1String("command"))
                    RunDirective(*node);
            }

            // A `logout` directive has closed the session database: then nothing below is applied.
            if (TQamDatabase *db = fHost.SessionDatabase()) {
                if (!streamed) {
                    if (const IXMLNode *status = children.FindNode(u"status"))
                        ApplyPresence(*status);
                    for (const std::unique_ptr<IXMLNode> &node : children.fLista) {
                        if (node->fLocalName == QLatin1String("createtable"))
                            ApplySchema(*db, *node);
                    }
                    for (const std::unique_ptr<IXMLNode> &node : children.fLista) {
                        if (node->fLocalName == QLatin1String("import"))
                            ApplyImport(*db, *node);
                    }
                }
                fHost.AnalizaLokalnychWiadomosci();
            }
        }
    } catch (...) {
        // What was written before the error stays; the error itself goes on to the caller.
        if (TQamDatabase *db = fHost.SessionDatabase()) {
            try {
                db->Commit();
            } catch (const std::exception &error) {
                qCWarning(lcLink) << "commit after a failed answer:" << error.what();
            }
        }
        throw;
    }
    if (TQamDatabase *db = fHost.SessionDatabase())
        db->Commit();
    qCDebug(lcAnswerSteps) << "answer applied";
    return code;
}

void TResponseInterpreter::RunDirective(const IXMLNode &command) {
    const QString name = command.getAttributes(u"name").toLower();
    if (name == QLatin1String("logout")) {
        fHost.acWylogujExecute();
    } else if (name == QLatin1String("myshowmessage")) {
        const QString body = DirectiveParam(command, u"body");
        if (!body.isEmpty())
            fHost.MyShowMessage(body, DirectiveParam(command, u"caption"));
    } else if (name == QLatin1String("showmessage")) {
        const QString caption = DirectiveParam(command, u"caption");
        if (!caption.isEmpty())
            fHost.Prompt().ShowPlainMessage(caption);
    } else if (name == QLatin1String("run")) {
        const QString param = DirectiveParam(command, u"param");
        const QUrl url = WebAddress(param);
        if (url.isEmpty())
            qCInfo(lcLink) << "run: not a web address, ignored:" << param;
        else
            fHost.OpenUrl(url);
    } else if (name == QLatin1String("runsql")) {
        // The server's own statement, run as given; its failure is no business of the user.
        const QString sql = DirectiveParam(command, u"param");
        TQamDatabase *db = fHost.SessionDatabase();
        if (sql.isEmpty() || !db)
            return;
        try {
            db->ExecSQL(sql);
        } catch (const std::exception &error) {
            qCInfo(lcLink) << "runsql failed:" << error.what();
        }
    } else if (name == QLatin1String("showie")) {
        fHost.PokazKomunikat({DirectiveParam(command, u"url"), DirectiveParam(command, u"width"),
                              DirectiveParam(command, u"height"), DirectiveParam(command, u"sizeable"),
                              DirectiveParam(command, u"modal")});
    }
}

void TResponseInterpreter::ApplyPresence(const IXMLNode &status) {
    for (const std::unique_ptr<IXMLNode> &user : status.fChildNodes.fLista) {
        if (user->fLocalName != QLatin1String("user"))
            continue;
        const QString id = user->getAttributes(u"id");
        const QString code = user->getAttributes(u"status");
        // Only a contact shown with a presence label is remembered.
        if (!fHost.ShowContactPresence(id, code))
            continue;
        QStringList &ids = fHost.PresenceIds();
        QStringList &codes = fHost.PresenceCodes();
        const qsizetype at = ids.indexOf(id);
        if (at < 0) {
            ids.append(id);
            codes.append(code);
        } else {
            while (codes.size() <= at)
                codes.append(QStringLiteral("3"));
            codes[at] = code;
        }
    }
}

void TResponseInterpreter::ApplySchema(TQamDatabase &db, const IXMLNode &createTable) {
    const QString table = createTable.getAttributes(u"name");
    const bool clear = createTable.getAttributes(u"clear") == QLatin1String("true");
    if (table.isEmpty() || !createTable.fChildNodes.FindNode(u"field"))
        return;
    if (!IsPlainIdentifier(table)) {
        qCWarning(lcLink) << "createtable: table name refused:" << table;
        return;
    }
    const QString body = TableBody(createTable);
    if (body.isEmpty())
        return;
    if (clear && db.TableExists(table)) {
        db.ExecSQL(QStringLiteral("DROP TABLE ") + table);
        db.RefreshTables();
    }
    db.AlterTable(table, body);
}

void TResponseInterpreter::ApplyImport(TQamDatabase &db, const IXMLNode &import) {
    TImportWriter writer(db, import);
    for (const IXMLNode *row = import.fChildNodes.FindNode(u"row"); row; row = row->NextSibling())
        writer.Row(*row);
    RefreshAfterImport(writer.Table());
}

void TResponseInterpreter::RefreshAfterImport(const QString &table) {
    if (table == QLatin1String("zv_projekty"))
        fHost.RefreshList(TLinkList::Projekty);
    else if (table == QLatin1String("zv_kontakty"))
        fHost.RefreshList(TLinkList::Kontakty);
    else if (table == QLatin1String("zv_powiadomienia"))
        fHost.RefreshList(TLinkList::Powiadomienia);
    else if (table == QLatin1String("zv_notatki"))
        fHost.RefreshList(TLinkList::Notatki);
    else if (table == QLatin1String("zv_zadania"))
        fHost.RefreshList(TLinkList::Zadania);
    else if (table == QLatin1String("zv_kalendarz") || table == QLatin1String("zv_kalendarz_org"))
        fHost.OdswiezKalendarz();
}
