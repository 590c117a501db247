// Speed of the response interpreter on a first synchronisation: one getalldata answer carrying
// createtable for 5 tables and imports (clear="true") of 100,000 rows of 10 columns in all, interpreted
// into an empty database. The anchor, measured in the same run, inserts the same rows with one prepared
// statement per table in one transaction. Also printed: the parse alone, and the same import without
// clear (every row asked for by id first, as a later refresh does).
#include "db/QamDatabases.h"
#include "server/AnaliseXML.h"
#include "server/LinkHost.h"
#include "util/QamUserPrompt.h"
#include "xml/QamXMLBuffer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

namespace {

constexpr int Tables = 5;
constexpr int Rows = 100000; // in all, Rows / Tables per table
constexpr int Runs = 5; // the best of these counts; a busy machine needs a few

const QStringList Columns = {"pnazwa",  "pimie", "pnazwisko", "pemail", "ptelefon",
                             "pmiasto", "popis", "pstatus",   "pkwota", "pczas"};
const QStringList Types = {"varchar", "varchar", "varchar", "varchar", "varchar",
                           "varchar", "text",    "int",     "double",  "datetime"};
const QStringList Sizes = {"250", "100", "100", "250", "50", "100", "", "", "", ""};

QString TableName(int t) {
    return QStringLiteral("zv_tabela%1").arg(t);
}

// The values of row i (without its id), as the server sends them.
QStringList RowValues(int i) {
    const QString n = QString::number(i);
    return {"Firma " + n + " sp. z o.o.",
            "Łukasz",
            "Wójcik",
            "k" + n + "@firma.pl",
            "600100200",
            "Kraków",
            "Opis kontaktu numer " + n + " z kilkoma słowami",
            QString::number(i % 6),
            QString::number(i % 1000) + ".25",
            "2024-05-17 12:30:00"};
}

QString Answer(bool clear) {
    QString xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root version=\"1.0\" datetime=\"2024-05-17 12:30:00\">"
        "<Result>10</Result>\n";
    for (int t = 0; t < Tables; ++t) {
        xml += "<createtable name=\"" + TableName(t) + "\">";
        for (int c = 0; c < Columns.size(); ++c)
            xml += "<field name=\"" + Columns[c] + "\" type=\"" + Types[c] + "\" size=\"" + Sizes[c] + "\"/>";
        xml += "</createtable>\n";
    }
    for (int t = 0; t < Tables; ++t) {
        xml += "<import table=\"" + TableName(t) + "\"" + (clear ? " clear=\"true\"" : "") + ">\n";
        for (int i = t * (Rows / Tables) + 1; i <= (t + 1) * (Rows / Tables); ++i) {
            const QStringList values = RowValues(i);
            xml += "<row><id>" + QString::number(i) + "</id>";
            for (int c = 0; c < Columns.size(); ++c)
                xml += "<" + Columns[c] + "><![CDATA[" + values[c] + "]]></" + Columns[c] + ">";
            xml += "</row>\n";
        }
        xml += "</import>\n";
    }
    return xml + "</root>\n";
}

// A main window that has no windows: the interpreter's needs answered with nothing.
class TBenchHost : public TLinkHost, public TUserPrompt {
public:
    TQamDatabase *Db = nullptr;
    QStringList Ids, Codes;
    TQamDatabase *SessionDatabase() override { return Db; }
    QString SessionEmail() const override { return QString(); }
    QString SessionPassword() const override { return QString(); }
    QString ActiveProjectId() const override { return QStringLiteral("0"); }
    qint32 ActiveProjectTime() const override { return 0; }
    void SetActiveProjectTime(qint32) override {}
    bool OfflineMode() const override { return false; }
    QStringList &PresenceIds() override { return Ids; }
    QStringList &PresenceCodes() override { return Codes; }
    void RefreshList(TLinkList) override {}
    bool ShowContactPresence(const QString &, const QString &) override { return false; }
    void OdswiezKalendarz() override {}
    void AnalizaLokalnychWiadomosci() override {}
    void MyShowMessage(const QString &, const QString &) override {}
    TUserPrompt &Prompt() const override { return const_cast<TBenchHost &>(*this); }
    void acWylogujExecute() override {}
    void OpenUrl(const QUrl &) override {}
    void PokazKomunikat(const QStringList &) override {}
    void ResetPingIdleCounter() override {}
    QObject *ShowBusyIndicator(QObject *) override { return nullptr; }
    void HTTPWorkBegin(QObject *, TWorkMode, qint64) override {}
    void HTTPWork(QObject *, TWorkMode, qint64) override {}
    void HTTPWorkEnd(QObject *, TWorkMode) override {}
    void ShowPlainMessage(const QString &) override {}
    void ShowHtmlMessage(const QString &, const QString &) override {}
    TAnswer Ask(const QString &, const QString &, bool) override { return No; }
};

void Exec(sqlite3 *db, const QByteArray &sql) {
    sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
}

// The anchor: the same rows into the same (already created) tables, one prepared INSERT per table,
// values bound as texts, one transaction.
double PlainInsert(const QString &file) {
    {
        TQamDatabase schema("sqlite", "", "", "", file);
        for (int t = 0; t < Tables; ++t) {
            QString body;
            for (int c = 0; c < Columns.size(); ++c)
                body += Columns[c] + ";" + Types[c] + ";" + Sizes[c] + ";;0@";
            schema.AlterTable(TableName(t), body);
        }
    }
    sqlite3 *db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    Exec(db, "PRAGMA SYNCHRONOUS=NORMAL;");
    QElapsedTimer timer;
    timer.start();
    Exec(db, "BEGIN");
    for (int t = 0; t < Tables; ++t) {
        const QByteArray sql = "INSERT INTO " + TableName(t).toUtf8() + " (id," + Columns.join(',').toUtf8() +
                               ") VALUES (?,?,?,?,?,?,?,?,?,?,?)";
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &insert, nullptr);
        for (int i = t * (Rows / Tables) + 1; i <= (t + 1) * (Rows / Tables); ++i) {
            const QStringList values = RowValues(i);
            sqlite3_bind_int64(insert, 1, i);
            for (int c = 0; c < values.size(); ++c) {
                const QByteArray value = values.at(c).toUtf8();
                sqlite3_bind_text(insert, c + 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
            }
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }
    Exec(db, "COMMIT");
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_close(db);
    return seconds;
}

// The whole answer interpreted into the database file (empty unless prepared by the caller).
double Interpret(const QString &file, const QString &answer, TBenchHost &host, TXMLBuffers &buffers) {
    TQamDatabase db("sqlite", "", "", "", file);
    host.Db = &db;
    TResponseInterpreter interpreter(host, buffers);
    QString value;
    QElapsedTimer timer;
    timer.start();
    const int code = interpreter.AnaliseXML(nullptr, answer, nullptr, value);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const int count = db.CountSQL("SELECT count(*) FROM " + TableName(Tables - 1));
    host.Db = nullptr;
    if (code != 10 || count != Rows / Tables)
        std::fprintf(stderr, "unexpected result: code %d, %d rows\n", code, count);
    return seconds;
}

double Best(double a, double b) {
    return std::min(a, b);
}

} // namespace

int main() {
    QTemporaryDir dir;
    TBenchHost host;
    TXMLBuffers buffers(&host);
    const QString cleared = Answer(true);
    const QString updated = Answer(false);
    std::printf("getalldata answer: %d tables, %d rows x %d columns, %.1f MB of text\n", Tables, Rows,
                int(Columns.size()), cleared.size() * 2 / 1e6);

    double plain = 1e30, parse = 1e30, whole = 1e30, refresh = 1e30;
    int run = 0;
    auto file = [&] { return dir.filePath(QStringLiteral("run%1.db").arg(++run)); };
    // The measurements take turns, so that a busy machine skews every one alike.
    for (int r = 0; r < Runs; ++r) {
        plain = Best(plain, PlainInsert(file()));
        QElapsedTimer timer;
        timer.start();
        const auto document = buffers.ParseXMLCode(cleared);
        parse = Best(parse, timer.nsecsElapsed() / 1e9);
        whole = Best(whole, Interpret(file(), cleared, host, buffers));
        // A later refresh: every row already there, imported without clear.
        const QString existing = file();
        Interpret(existing, cleared, host, buffers);
        refresh = Best(refresh, Interpret(existing, updated, host, buffers));
    }
    std::printf("  prepared INSERT (anchor)             %7.3f s  %9.0f rows/s\n", plain, Rows / plain);
    std::printf("  AnaliseXML, empty database           %7.3f s  %9.0f rows/s  ratio %.2f\n", whole,
                Rows / whole, whole / plain);
    std::printf("    of which parsing                   %7.3f s\n", parse);
    std::printf("  AnaliseXML, update by id (no clear)  %7.3f s  %9.0f rows/s  ratio %.2f\n", refresh,
                Rows / refresh, refresh / plain);
    return 0;
}
