// The offline simulator: builds the answer line by line in fResult, always framed by the declaration
// and the root element with the local date and time, and hands it to the interpreter. The offline login
// checks the password digest in the user's own database file over a second connection, closed again,
// with the e-mail and the digest passed as bound parameters.
#include "server/mSymulatorSerwera.h"

#include "db/QamDatabases.h"
#include "db/QamDatabasesDB.h"
#include "server/AnaliseXML.h"
#include "server/LinkHost.h"
#include "server/LinkLogging.h"
#include "util/QamError.h"
#include "util/QamGlobals.h"
#include "util/QamInlineUtils.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <exception>

namespace {

// Shared by both refusals in Login, so an unknown address and a wrong password get the same text
// along with the same code, -300.
const QString LoginRefused = QStringLiteral("Podano nieprawidłowy e-mail i/lub hasło");

} // namespace

TSymulatorSerwera::TSymulatorSerwera(TLinkHost &host, TResponseInterpreter &interpreter, TClock clock)
    : fHost(host), fInterpreter(interpreter), fClock(std::move(clock)) {
    // An empty clock means the local system time. The test is on fClock because clock has already
    // been moved from.
    if (!fClock)
        fClock = [] { return QDateTime::currentDateTime(); };
}

// The first line whose name matches exactly wins, and nothing is trimmed. The split is at the
// first "=", so "password=a=b" gives "a=b", and "password=" gives an empty value, not Def.
QString TSymulatorSerwera::Getparam(const QStringList *list, const QString &name, const QString &Def) {
    if (!list)
        return Def;
    for (const QString &line : *list) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line without "=" is passed over, so a bare "email" does not count as the parameter.
        if (equals >= 0 && QStringView(line).left(equals) == name)
            return line.mid(equals + 1);
    }
    return Def;
}

QString TSymulatorSerwera::XMLP(const QString &value) {
    return QStringLiteral("<![CDATA[") + value + QStringLiteral("]]>");
}

// Writes the table's current row as one element per column, named after the column. Replacing ">"
// also keeps a stored text from ending its CDATA section early.
QString TSymulatorSerwera::RowToXML(const TQamTable &table) {
    QString xml;
    for (int i = 0; i < table.RColCount(); ++i) {
        const QString name = table.GetColumns(i);
        QString value = table.GetFields(i);
        // The row document is read twice (the answer, then the form fill), so a text's markup
        // characters travel as entities; "&" first, or a stored "&amp;" would come back as "&".
        value.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
            .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
            .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
        xml += QLatin1Char('<') + name + QLatin1Char('>') + XMLP(value) + QStringLiteral("</") + name +
               QLatin1Char('>');
    }
    return xml;
}

// Works in two stages: Answer builds the whole document from the request lines, then the
// interpreter applies it just as it does a real server's answer. Only the first stage is inside
// the try, so a failure while building becomes -900, while an error raised during applying passes
// on to the caller.
int TSymulatorSerwera::SendCommand(QObject *frm, const QString &Cmd, QStringList *Params,
                                   QString &ResultValue) {
    QString answer;
    try {
        answer = Answer(Cmd, Params);
    } catch (const std::exception &error) {
        qCWarning(lcLink) << "offline answer to" << Cmd << "failed:" << error.what();
        if (Params)
            Params->clear();
        ResultValue.clear();
        return -900;
    }
    // Must come after Answer, which still reads the request from Params. The interpreter fills the
    // list only when the answer has result lines, so without this the request would come back as
    // the result.
    if (Params)
        Params->clear();
    return fInterpreter.AnaliseXML(frm, answer, Params, ResultValue);
}

QString TSymulatorSerwera::Answer(const QString &Cmd, const QStringList *Params) {
    // fResult outlives the call, so lines left by an answer that broke off with an exception are
    // dropped here.
    fResult.clear();
    fResult << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")
            << QStringLiteral("<root version=\"1.0\" datetime=\"") + QamDateTimeToStr(fClock()) +
                   QStringLiteral("\">");
    if (Cmd == QLatin1String("login")) {
        Login(Params);
    } else if (Cmd == QLatin1String("getalldata") || Cmd == QLatin1String("ping") ||
               Cmd == QLatin1String("refreshdatabase") || Cmd == QLatin1String("logout")) {
        fResult << QStringLiteral("<Result>10</Result>");
        Close();
    } else if (Cmd == QLatin1String("getrow")) {
        GetRow(Params);
    } else {
        // An unknown command is answered too, with 0, the code the interpreter also returns for an
        // answer that has none.
        fResult << QStringLiteral("<Result>0</Result>");
        Close();
    }
    return fResult.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

void TSymulatorSerwera::Login(const QStringList *Params) {
    const QString email = Getparam(Params, QStringLiteral("email"));
    const QString password = Getparam(Params, QStringLiteral("password"));
    const QString file = SessionDatabaseFile(email);
    // Checked before the connection is made, so only an existing file under an accepted name is
    // opened.
    if (!IsDatabaseName(email) || !QFileInfo(file).isFile()) {
        ShowError(-300, LoginRefused);
        return;
    }
    // A second connection to the user's file; it is closed when this block ends, on every path.
    TQamDatabase db(QStringLiteral("sqlite"), QString(), QString(), QString(), file);
    // The digest is compared as text: 32 lowercase hexadecimal digits of the password's UTF-8
    // bytes.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
    // Declared after db, so the result is destroyed before the connection it came from.
    const std::unique_ptr<TQamTable> user = db.GetTableBound(
        QStringLiteral("SELECT id, pname, psurname FROM zv_users WHERE pemail=? AND ppass=?"),
        {email, digest});
    if (!user || user->GetEOF()) {
        ShowError(-300, LoginRefused);
        return;
    }
    const QString name = user->GetFieldByName(QStringLiteral("pname")) + QLatin1Char(' ') +
                         user->GetFieldByName(QStringLiteral("psurname"));
    fResult << QStringLiteral("<Result>10</Result>")
            << QStringLiteral("<Results>") + XMLP(name) + QStringLiteral("</Results>")
            << QStringLiteral("<ResultValue>") + user->GetFieldByName(QStringLiteral("id")) +
                   QStringLiteral("</ResultValue>");
    Close();
}

void TSymulatorSerwera::GetRow(const QStringList *Params) {
    const QString table = Getparam(Params, QStringLiteral("table"));
    const QString rowid = Getparam(Params, QStringLiteral("rowid"));
    TQamDatabase *db = fHost.SessionDatabase();
    // Both throws in this method end in SendCommand's handler, so the caller sees -900 and an
    // emptied list rather than an error text.
    if (!db)
        throw EQamError(QStringLiteral("Brak otwartej bazy danych"));
    // A table name cannot be a bound parameter, so it is checked before it is joined into the
    // statement; rowid is bound.
    QamCheckIdentifier(table);
    const std::unique_ptr<TQamTable> row =
        db->GetTableBound(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE id=?"), {rowid});
    if (!row || row->GetEOF())
        throw EQamError(QStringLiteral("Rekord nie został odnaleziony"));
    fResult << QStringLiteral("<results><data>") + RowToXML(*row) + QStringLiteral("</data></results>")
            << QStringLiteral("<Result>10</Result>");
    Close();
}

// Completes the document, closing tag included, so the caller has to return without adding
// anything.
void TSymulatorSerwera::ShowError(int code, const QString &text) {
    fResult << QStringLiteral("<Result>") + QString::number(code) + QStringLiteral("</Result>");
    if (!text.isEmpty())
        fResult << QStringLiteral("<Results>") + XMLP(text) + QStringLiteral("</Results>");
    Close();
}

// Has to run exactly once per answer, as the last step; each branch of Answer that does not throw
// gets here, directly or through ShowError.
void TSymulatorSerwera::Close() {
    fResult << QStringLiteral("</root>");
}
