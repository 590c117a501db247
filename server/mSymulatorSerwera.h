// TSymulatorSerwera: the offline stand-in for the server. It answers login (against the user's local
// database), ping, getalldata, refreshdatabase, logout and getrow from the local data, every other
// command with code 0, in the server's response grammar, and passes its answer through the same
// interpreter, so that nothing offline can be added, changed or deleted.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;
class TLinkHost;
class TQamTable;
class TResponseInterpreter;

class TSymulatorSerwera {
public:
    // The local date and time written into the answer's root.
    using TClock = std::function<QDateTime()>;

    // host gives the session database; interpreter reads the answers. Both are borrowed. An empty
    // clock reads the local clock.
    TSymulatorSerwera(TLinkHost &host, TResponseInterpreter &interpreter, TClock clock = {});

    // The contract of TfGlowny::SendCommand: Params go in as name=value lines and come back holding the
    // result lines; ResultValue and the result code as the interpreter gives them, or -900 (Params and
    // ResultValue emptied) when the answer cannot be made.
    int SendCommand(QObject *frm, const QString &Cmd, QStringList *Params, QString &ResultValue);

    // The answer text to a command; raises EQamError when it cannot be made (no session database for
    // getrow, a missing row, a database error).
    QString Answer(const QString &Cmd, const QStringList *Params);

    // The value of the first line whose text before its first "=" is exactly name; Def otherwise.
    static QString Getparam(const QStringList *list, const QString &name, const QString &Def = QString());
    // A value wrapped as CDATA, not escaped.
    static QString XMLP(const QString &value);
    // The current row of a result table: "<NAME>" + wrapped value + "</NAME>" per column, the value's
    // "<" and ">" written as "&lt;" and "&gt;".
    static QString RowToXML(const TQamTable &table);

private:
    void Login(const QStringList *Params);
    void GetRow(const QStringList *Params);
    void ShowError(int code, const QString &text);
    void Close();

    TLinkHost &fHost;
    TResponseInterpreter &fInterpreter;
    TClock fClock;
    QStringList fResult; // lines of the answer being built
};
