// zorvek-server over real HTTP on loopback: request errors, version policy, accounts, the
// synchronisation of two users, records and their rights, and shutdown. One shared server with
// the demo data; tests that need other options start their own.
#include "ServiceClient.h"

#include <QCryptographicHash>
#include <QDate>
#include <QRegularExpression>
#include <QTest>

namespace {

// Both accounts come from the demo data that initTestCase() loads with --demo, and both log in
// with the password "demo". Servers that a test starts without that option are not given this
// data.
const QString demoEmail = QStringLiteral("demo@zorvek.local");
const QString annaEmail = QStringLiteral("anna.nowak@zorvek.local");

// Lower-case hex digest of the UTF-8 bytes, the form in which a user's own row in zv_users carries
// ppass. The encoding matters because the passwords from newUser() contain a non-ASCII letter.
QString md5(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// A form that createaccount accepts as it stands, with the e-mail and the password repeated in
// their confirmation fields. createAccount() spoils one field of it per case, and
// projectLifecycle() expects the name "Ewa Testowa" in the author of a task.
TFields accountForm(const QString &email, const QString &password) {
    return {{"pname", "Ewa"},    {"psurname", "Testowa"}, {"pemail", email},   {"pemail2", email},
            {"ppass", password}, {"ppass2", password},    {"cbRegulamin", "1"}};
}

} // namespace

// Qt Test runs initTestCase() first and then the slots in the order declared, feeding each test
// from the slot of the same name with _data. What one test stores on the shared server stays there
// for the next, so most tests work with accounts from newUser(), which share no rows unless a test
// makes them. Tests about a common group use demo() and anna(), and synchronise first where they
// count rows.
class TestService : public QObject {
    Q_OBJECT

private:
    TSession newUser();
    // Each call makes a separate session for the same account, so two sessions share what the
    // server stores but start from their own local tables.
    TSession demo() { return TSession(*fApi, demoEmail, QStringLiteral("demo")); }
    TSession anna() { return TSession(*fApi, annaEmail, QStringLiteral("demo")); }
    QString uniqueEmail();

    // Declared before fApi, so it is destroyed after it: the client object goes first, then the
    // server.
    TServerProcess fServer;
    // Null until initTestCase() has started the server, since its address is needed here. If that
    // slot fails, Qt Test does not run the tests that dereference it.
    std::unique_ptr<TApiClient> fApi;
    // Number of addresses handed out so far. Only uniqueEmail() raises it; newUser() reads it for
    // the password.
    int fAccounts = 0;

private slots:
    void initTestCase();
    void requestErrors_data();
    void requestErrors();
    void malformedBodies_data();
    void malformedBodies();
    void tooLargeBody();
    void versionPolicy_data();
    void versionPolicy();
    void createAccount_data();
    void createAccount();
    void login_data();
    void login();
    void accountActivation();
    void fullSynchronisation();
    void incrementalSynchronisation();
    void ownPasswordDigestOnly();
    void contactReachesGroup();
    void privateContact();
    void partialUpdate();
    void getRow_data();
    void getRow();
    void getTable();
    void textValues();
    void wholeAnswerText_data();
    void wholeAnswerText();
    void projectLifecycle();
    void participantSeesProject();
    void activeProjectAndWorkTime();
    void reminders();
    void presence();
    void shutdownOnSignal();
};

QString TestService::uniqueEmail() {
    return QStringLiteral("ewa.%1.%2@example.test").arg(QCoreApplication::applicationPid()).arg(++fAccounts);
}

// Registers an account through the public createaccount command, as a client would, and returns a
// session that has already synchronised. Failure is only logged, because QVERIFY and QCOMPARE
// leave with a plain return, which a function with a return value cannot contain.
TSession TestService::newUser() {
    const QString email = uniqueEmail();
    // Has to follow uniqueEmail(), which raises the counter: the first user gets "Hasło 1", the
    // same number as in the address. The space and the Polish letter make every login of such a
    // user exercise the encoding of the password too.
    const QString password = QStringLiteral("Hasło %1").arg(fAccounts);
    const TReply reply = fApi->send(QStringLiteral("createaccount"), accountForm(email, password));
    if (reply.result != 10)
        qWarning() << "createaccount failed" << reply.raw;
    TSession session(*fApi, email, password);
    // Fills the local tables, so that later answers bring only news and tests such as
    // partialUpdate() can read the user's own id from zv_users without synchronising themselves.
    session.syncAll();
    return session;
}

void TestService::initTestCase() {
    // The server's error output goes into the failure message, as nothing else would show why it
    // did not start.
    QVERIFY2(fServer.start({QStringLiteral("--demo")}), qPrintable(fServer.errorOutput()));
    fApi = std::make_unique<TApiClient>(fServer.apiUrl());
}

// The expected codes separate three cases: 0 for a command that is missing or not served, -302 for
// missing credentials and -305 for wrong ones.
void TestService::requestErrors_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("expected");
    QTest::newRow("no command") << QString() << QString() << QString() << 0;
    // Sent with valid credentials, so that the 0 can only come from the command.
    QTest::newRow("unknown command") << "sendfax" << demoEmail << "demo" << 0;
    QTest::newRow("never sent by the client") << "refreshdatabase" << demoEmail << "demo" << 0;
    QTest::newRow("getrow without credentials") << "getrow" << QString() << QString() << -302;
    // Only the capital letter differs from the right password: passwords are case-sensitive, while
    // login_data() shows that e-mails are not.
    QTest::newRow("getrow with a wrong password") << "getrow" << demoEmail << "Demo" << -305;
    // The same code as for a wrong password, so the answer does not reveal whether the account
    // exists.
    QTest::newRow("getrow of an unknown user") << "getrow"
                                               << "nobody@example.test"
                                               << "demo" << -305;
    // A ping needs no credentials, but the next row shows that wrong ones are still refused rather
    // than ignored.
    QTest::newRow("ping before login") << "ping" << QString() << QString() << 10;
    QTest::newRow("ping with a wrong password") << "ping" << demoEmail << "x" << -305;
    QTest::newRow("logout without credentials") << "logout" << QString() << QString() << -302;
}

void TestService::requestErrors() {
    QFETCH(QString, command);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(int, expected);
    // The table and rowid go with every command, so getrow never fails for want of arguments and
    // the credentials alone decide its code.
    const TReply reply = fApi->send(command, {{"table", "zv_kontakty"}, {"rowid", "1"}}, email, password);
    // Failures are reported in the XML result, never through the HTTP status.
    QCOMPARE(reply.http, 200);
    // The declaration has to be the very first bytes of the answer, for errors as well.
    QVERIFY(reply.raw.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QCOMPARE(reply.result, expected);
}

// Bodies written out byte by byte. A multipart body that cannot be taken apart gives -306, while a
// body that merely yields no command gives 0.
void TestService::malformedBodies_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("expected");
    // The closing --XYZ-- is missing. The part looks readable up to "ping", yet the command must
    // not be carried out from a truncated body.
    QTest::newRow("multipart cut short")
        << QByteArray("multipart/form-data; boundary=XYZ")
        << QByteArray("--XYZ\r\nContent-Disposition: form-data; name=\"cmd\"\r\n\r\nping") << -306;
    // The header announces AAA but the body is divided by BBB, so no part starts where the header
    // says.
    QTest::newRow("multipart with another boundary")
        << QByteArray("multipart/form-data; boundary=AAA")
        << QByteArray("--BBB\r\nContent-Disposition: form-data; name=\"cmd\"\r\n\r\nping\r\n--BBB--\r\n")
        << -306;
    // The body would be a valid urlencoded form, but the content type decides how it is read, and
    // multipart without a boundary cannot be.
    QTest::newRow("no boundary") << QByteArray("multipart/form-data") << QByteArray("cmd=ping") << -306;
    // Not treated as malformed: the code is the one requestErrors_data() expects for a request
    // without a command.
    QTest::newRow("plain text") << QByteArray("text/plain") << QByteArray("hello") << 0;
    // An ordinary urlencoded form is accepted as well as multipart, with the version and the
    // command as plain fields.
    QTest::newRow("urlencoded form") << QByteArray("application/x-www-form-urlencoded")
                                     << QByteArray("version=1.2.0.11&cmd=ping") << 10;
}

void TestService::malformedBodies() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, expected);
    // Hands over the content type and the body as given, which send() with its list of fields
    // could not do.
    const TReply reply = fApi->sendRaw(contentType, body);
    QCOMPARE(reply.http, 200);
    QCOMPARE(reply.result, expected);
    QCOMPARE(fApi->send(QStringLiteral("ping")).result, 10); // still serving
}

void TestService::tooLargeBody() {
    // Larger than the server takes (an attachment's 8 MiB and its form): a result code, not an
    // HTTP error, which the client would take for a lost connection.
    TSession user = newUser();
    // 11 * 1024 * 1024 is 11,534,336 characters of one byte each, well over the 8,388,608 bytes of
    // an attachment plus its form.
    const TReply refused =
        user.send(QStringLiteral("addnote"), {{"ptresc", QString(11 * 1024 * 1024, QLatin1Char('x'))}});
    QCOMPARE(refused.http, 200);
    QCOMPARE(refused.result, -309);
    // A plain ping afterwards shows that the refusal did not stop the server from answering.
    QCOMPARE(fApi->send(QStringLiteral("ping")).result, 10);

    // A text value is kept whole up to its limit and refused beyond it (a note is no file store);
    // a varchar column keeps its size.
    const QString longest(1024 * 1024, QLatin1Char('x'));
    // Both fields get 1,048,576 characters, so one save shows both rules: the name is cut to 250,
    // the text comes back whole.
    const TReply saved =
        user.send(QStringLiteral("addnote"), {{"pnazwa", longest}, {"ptresc", longest}, {"rowid", "0"}});
    QCOMPARE(saved.result, 10);
    const TRowMap note = user.table(QStringLiteral("zv_notatki")).value(saved.resultValue.toLongLong());
    QCOMPARE(note.value(QStringLiteral("pnazwa")).size(), 250);
    QCOMPARE(note.value(QStringLiteral("ptresc")).size(), longest.size());
    // One character over the limit, 1,048,577, refuses the whole save instead of cutting the text,
    // and the message names the field at fault.
    const TReply tooLong =
        user.send(QStringLiteral("addnote"),
                  {{"pnazwa", "Za długa"}, {"ptresc", longest + QLatin1Char('x')}, {"rowid", "0"}});
    QCOMPARE(tooLong.result, -306);
    QVERIFY(tooLong.results.contains(QLatin1String("ptresc")));
    QVERIFY(tooLong.results.size() < 200); // the refusal does not echo the value
}

void TestService::versionPolicy_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("results");
    const QString url = QStringLiteral("http://updates.example.test/ZorvekSetup.exe");
    QTest::newRow("older, update offered")
        << QStringList{"--min-version", "1.3", "--update-url", url} << -311 << url;
    // Differs only in the last part, 12 against 11. Without an address to offer, the code is -310
    // and the text is empty.
    QTest::newRow("older, no update") << QStringList{"--min-version", "1.2.0.12"} << -310 << QString();
    // An equal version is enough: the minimum itself is still served.
    QTest::newRow("the oldest served") << QStringList{"--min-version", "1.2.0.11"} << 10 << QString();
    // A shorter minimum is met by any version that continues it, here 1.2 by 1.2.0.11.
    QTest::newRow("newer than required") << QStringList{"--min-version", "1.2"} << 10 << QString();
}

void TestService::versionPolicy() {
    QFETCH(QStringList, options);
    QFETCH(int, expected);
    QFETCH(QString, results);
    // The minimum version is a start option, so each row needs a server of its own; the shared one
    // stays untouched.
    TServerProcess server;
    QVERIFY2(server.start(options), qPrintable(server.errorOutput()));
    TApiClient api(server.apiUrl());
    // The version has to be checked before the command is looked at, so a refused client gets the
    // same answer to ping and to login.
    for (const QString &command : {QStringLiteral("ping"), QStringLiteral("login")}) {
        const TReply reply = api.send(command, {{"email", demoEmail}, {"password", "demo"}});
        QCOMPARE(reply.http, 200);
        // This server runs without --demo, so when the version is accepted the result of the login
        // says nothing about the policy and is not compared. When the version is refused, both
        // commands must give the code.
        if (command == QLatin1String("ping") || expected != 10)
            QCOMPARE(reply.result, expected);
        // A null and an empty QString compare equal, so the row without an address matches an
        // empty text.
        if (expected != 10)
            QCOMPARE(reply.results.trimmed(), results);
    }
}

// Each row departs from the complete form in one respect, so a refusal can be traced to it.
void TestService::createAccount_data() {
    QTest::addColumn<QString>("field"); // changed from a complete form ...
    QTest::addColumn<QString>("value"); // ... to this
    QTest::addColumn<int>("expected");
    // No field has an empty name, so the form goes out unchanged.
    QTest::newRow("complete") << QString() << QString() << 10;
    QTest::newRow("no first name") << "pname"
                                   << "" << -306;
    QTest::newRow("no password") << "ppass"
                                 << "" << -306;
    QTest::newRow("e-mails differ") << "pemail2"
                                    << "inny@example.test" << -306;
    QTest::newRow("passwords differ") << "ppass2"
                                      << "inne hasło" << -306;
    QTest::newRow("terms not accepted") << "cbRegulamin"
                                        << "0" << -306;
    QTest::newRow("not an e-mail") << "pemail"
                                   << "ewa.example.test" << -306;
    // The demo account's address in other letters: addresses are compared without regard to case,
    // so no second account can be made this way.
    QTest::newRow("e-mail taken") << "pemail"
                                  << "DEMO@zorvek.local" << -306;
}

void TestService::createAccount() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(int, expected);
    TFields form = accountForm(uniqueEmail(), QStringLiteral("tajne"));
    // The binding is a reference, so the assignment changes the form that is sent and not a copy.
    for (auto &[name, v] : form) {
        // A changed pemail is copied to pemail2 too. Otherwise "ewa.example.test" would be refused
        // for differing from its confirmation, and the check of its format, or of a taken address,
        // would go untested.
        if (name == field || (field == QLatin1String("pemail") && name == QLatin1String("pemail2")))
            v = value;
    }
    const TReply reply = fApi->send(QStringLiteral("createaccount"), form);
    QCOMPARE(reply.result, expected);
    QVERIFY(!reply.results.trimmed().isEmpty()); // the client shows it, success or not
}

// A wrong password, an empty one and an unknown address share -305, while the case of the address
// makes no difference.
void TestService::login_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("expected");
    QTest::newRow("right") << demoEmail << "demo" << 10;
    QTest::newRow("e-mail in capitals") << "DEMO@Zorvek.Local"
                                        << "demo" << 10;
    QTest::newRow("wrong password") << demoEmail << "demo2" << -305;
    QTest::newRow("empty password") << demoEmail << "" << -305;
    QTest::newRow("unknown e-mail") << "nobody@zorvek.local"
                                    << "demo" << -305;
}

void TestService::login() {
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(int, expected);
    // Login takes the credentials as ordinary form fields, not as the separate arguments that
    // requestErrors() passes for other commands.
    const TReply reply = fApi->send(QStringLiteral("login"), {{"email", email}, {"password", password}});
    QCOMPARE(reply.result, expected);
    // On success the text is the user's full name and the result value a positive number.
    if (expected == 10) {
        QCOMPARE(reply.results.trimmed(), QStringLiteral("Jan Kowalski"));
        QVERIFY(reply.resultValue.toLongLong() > 0);
        QVERIFY(reply.imports.isEmpty()); // the client has no database open yet
    }
}

// Follows one account from creation through a refused login to activation. It needs its own
// server, because the shared one runs without --require-activation and lets new accounts in at
// once.
void TestService::accountActivation() {
    TServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--require-activation")}), qPrintable(server.errorOutput()));
    TApiClient api(server.apiUrl());
    const QString email = uniqueEmail();
    QCOMPARE(api.send(QStringLiteral("createaccount"), accountForm(email, QStringLiteral("tajne"))).result,
             10);
    const TFields credentials{{"email", email}, {"password", "tajne"}};
    // The password is right, so the answer may say that the account still waits for activation.
    QCOMPARE(api.send(QStringLiteral("login"), credentials).result, -307);
    // With a wrong password the code is -305, not -307: the password is checked first, and the
    // state of the account is told only to someone who knows it.
    QCOMPARE(api.send(QStringLiteral("login"), {{"email", email}, {"password", "zle"}}).result, -305);
    // Runs the server binary a second time on the same store while the server is up, and waits for
    // it to end. The exit code must be 0; a program that cannot be started gives a negative value
    // from QProcess::execute().
    QCOMPARE(QProcess::execute(QStringLiteral(ZORVEK_SERVER_BIN),
                                 server.storeOptions() + QStringList{QStringLiteral("--activate"), email}),
             0);
    // The running server has to notice the activation made by the other process, without a
    // restart.
    QCOMPARE(api.send(QStringLiteral("login"), credentials).result, 10);
}

void TestService::fullSynchronisation() {
    TSession user = newUser();
    // Sent without the row counts of syncParams(), so every table comes whole although newUser()
    // has synchronised before.
    const TReply reply = user.send(QStringLiteral("getalldata"));
    QCOMPARE(reply.result, 10);
    // One definition more than the 12 imports below. That fits zv_powiadomienia, which
    // getRow_data() calls the client's own table and for which no import may come.
    QCOMPARE(reply.createTables.size(), 13);
    for (auto it = reply.createTables.begin(); it != reply.createTables.end(); ++it)
        QVERIFY2(!it.value(), qPrintable(it.key())); // never dropped
    // The definitions must not declare an id field, although the rows carry an id.
    QVERIFY(!reply.raw.contains("<field name=\"id\""));
    QCOMPARE(reply.imports.size(), 12);
    // Whole tables must ask the client to empty its copy first, or rows deleted meanwhile would
    // survive there.
    for (const auto &import : reply.imports)
        QVERIFY2(import.clear, qPrintable(import.table));
    QVERIFY(!reply.import(QStringLiteral("zv_powiadomienia")));
    const auto users = reply.rows(QStringLiteral("zv_users"));
    // A new account sees nobody but itself, in contrast to the two users in
    // ownPasswordDigestOnly().
    QCOMPARE(users.size(), 1);
    QCOMPARE(users[0].value(QStringLiteral("pemail")), user.email());
    QCOMPARE(users[0].value(QStringLiteral("ppass")), md5(user.password()));
    // Leaf values without surrounding blanks: the client reads them raw.
    QVERIFY(!QRegularExpression(QStringLiteral(">\\s+<!\\[CDATA\\[|\\]\\]>\\s+</|<(id|p_ftp_port)>\\s"))
                 .match(QString::fromUtf8(reply.raw))
                 .hasMatch());
}

void TestService::incrementalSynchronisation() {
    TSession jan = demo();
    TSession ewa = anna();
    // Both sessions synchronise first, so rows left by earlier tests do not enter the counts
    // below.
    jan.syncAll();
    ewa.syncAll();
    // A rowid of 0 asks for a new row, and the result value is the id it was given.
    const TReply added =
        jan.send(QStringLiteral("addcontact"), {{"pnazwisko", "Synchronizowany"}, {"rowid", "0"}});
    const QString id = added.resultValue;
    // Anna takes the new row with a plain ping, then changes it. Jan has not heard of that change
    // when he synchronises next.
    QCOMPARE(ewa.send(QStringLiteral("ping")).rows(QStringLiteral("zv_kontakty")).size(), 1);
    QCOMPARE(ewa.send(QStringLiteral("addcontact"), {{"rowid", id}, {"pimie", "Zmieniony"}}).result, 10);

    // Jan holds as many rows as the server: only the changed row comes, nothing is cleared.
    const TReply reply = jan.syncAll();
    QCOMPARE(reply.result, 10);
    QVERIFY(!reply.raw.contains("clear=\"true\""));
    const auto contacts = reply.rows(QStringLiteral("zv_kontakty"));
    QCOMPARE(contacts.size(), 1);
    QCOMPARE(contacts[0].value(QStringLiteral("id")), id);
    QCOMPARE(contacts[0].value(QStringLiteral("pimie")), QStringLiteral("Zmieniony"));

    // A table whose count disagrees comes whole; the others do not.
    TFields params = jan.syncParams();
    // Claims one note more than Jan holds: a count of 4 is sent as 5. The binding is a reference,
    // so the list that is sent changes.
    for (auto &[name, value] : params) {
        if (name == QLatin1String("cnt_zv_notatki"))
            value = QString::number(value.toInt() + 1);
    }
    const TReply mismatch = jan.send(QStringLiteral("getalldata"), params);
    // Exactly one import may come. The counts of the other tables still agree, so sending them
    // again would be waste.
    QCOMPARE(mismatch.imports.size(), 1);
    QCOMPARE(mismatch.imports[0].table, QStringLiteral("zv_notatki"));
    QVERIFY(mismatch.imports[0].clear);
}

void TestService::ownPasswordDigestOnly() {
    TSession jan = demo();
    const TReply reply = jan.syncAll();
    const auto users = reply.rows(QStringLiteral("zv_users"));
    QCOMPARE(users.size(), 2); // Jan and Anna, who works in his group
    // Anna's row does come, since she belongs to the group, but its password fields must be empty.
    // Only the user's own digest is sent.
    for (const TRowMap &row : users) {
        const bool own = row.value(QStringLiteral("pemail")) == demoEmail;
        QCOMPARE(row.value(QStringLiteral("ppass")), own ? md5(QStringLiteral("demo")) : QString());
        if (!own)
            QCOMPARE(row.value(QStringLiteral("p_ftp_pass")), QString());
    }
}

// Follows a contact from Jan to Anna and back out again. The change reaches Jan in the answer to
// his own request and Anna with her next ping; the deletion travels as an SQL statement that each
// client runs on its copy.
void TestService::contactReachesGroup() {
    TSession jan = demo();
    TSession ewa = anna();
    jan.syncAll();
    ewa.syncAll();
    const TReply added =
        jan.send(QStringLiteral("addcontact"),
                 {{"pfirma", "Drukarnia Wspólna"}, {"pemail", "druk@example.test"}, {"rowid", "0"}});
    QCOMPARE(added.result, 10);
    const QString id = added.resultValue;
    QVERIFY(id.toLongLong() > 0);
    // The id comes twice, as the result value and as the text of the answer.
    QCOMPARE(added.results.trimmed(), id);
    QVERIFY(jan.table(QStringLiteral("zv_kontakty")).contains(id.toLongLong())); // the sender's list at once

    const TReply ping = ewa.send(QStringLiteral("ping"));
    // Exactly one row, because Anna had synchronised before the contact was added.
    QCOMPARE(ping.rows(QStringLiteral("zv_kontakty")).size(), 1);
    QCOMPARE(ewa.table(QStringLiteral("zv_kontakty")).value(id.toLongLong()).value(QStringLiteral("pfirma")),
             QStringLiteral("Drukarnia Wspólna"));
    QVERIFY(ewa.send(QStringLiteral("ping")).imports.isEmpty()); // delivered once

    const TReply deleted = jan.send(QStringLiteral("delcontact"), {{"rowid", id}});
    QCOMPARE(deleted.result, 10);
    const QString statement = QStringLiteral("DELETE FROM zv_kontakty WHERE id=%1").arg(id);
    // The sender gets the statement as well, so that his copy loses the row without a new
    // synchronisation.
    QCOMPARE(deleted.runSql(), QStringList{statement});
    QVERIFY(deleted.import(QStringLiteral("zv_kontakty"))); // the list refreshes
    QCOMPARE(ewa.send(QStringLiteral("ping")).runSql(), QStringList{statement});
    // The local table no longer holds the row once the session has taken in the ping with the
    // statement.
    QVERIFY(!ewa.table(QStringLiteral("zv_kontakty")).contains(id.toLongLong()));
}

void TestService::privateContact() {
    TSession jan = demo();
    TSession ewa = anna();
    // Stands for a user outside the group, where Anna stands for one inside it. Both must be
    // refused.
    TSession stranger = newUser();
    ewa.syncAll();
    const TReply added = jan.send(QStringLiteral("addcontact"),
                                  {{"pnazwisko", "Prywatny"}, {"pprywatny", "1"}, {"rowid", "0"}});
    // The same getrow arguments are used by all three sessions, so only the user asking can change
    // the result.
    const TFields row{{"table", "zv_kontakty"}, {"rowid", added.resultValue}};
    // The ping may not even announce the contact, and reading, deleting and changing it by its id
    // each give -300.
    QVERIFY(ewa.send(QStringLiteral("ping")).rows(QStringLiteral("zv_kontakty")).isEmpty());
    QCOMPARE(ewa.send(QStringLiteral("getrow"), row).result, -300);
    QCOMPARE(ewa.send(QStringLiteral("delcontact"), {{"rowid", added.resultValue}}).result, -300);
    QCOMPARE(ewa.send(QStringLiteral("addcontact"), {{"rowid", added.resultValue}, {"pimie", "Obca"}}).result,
             -300);
    QCOMPARE(stranger.send(QStringLiteral("getrow"), row).result, -300);
    QCOMPARE(jan.send(QStringLiteral("getrow"), row).result, 10);

    // Given to Anna, it is hers alone.
    jan.syncAll();
    // The idu field takes a numeric user id, which Jan can find by e-mail in his own zv_users
    // after synchronising.
    QString annaUserId;
    for (const TRowMap &user : jan.table(QStringLiteral("zv_users"))) {
        if (user.value(QStringLiteral("pemail")) == annaEmail)
            annaUserId = user.value(QStringLiteral("id"));
    }
    const TReply given =
        jan.send(QStringLiteral("addcontact"), {{"rowid", added.resultValue}, {"idu", annaUserId}});
    QCOMPARE(given.result, 10);
    // By giving the contact away Jan loses the right to see it, so his answer carries the deletion
    // for his copy. The getrow calls below confirm that the rights have changed places.
    QCOMPARE(given.runSql(),
             QStringList{QStringLiteral("DELETE FROM zv_kontakty WHERE id=%1").arg(added.resultValue)});
    QCOMPARE(ewa.send(QStringLiteral("getrow"), row).result, 10);
    QCOMPARE(jan.send(QStringLiteral("getrow"), row).result, -300);
}

void TestService::partialUpdate() {
    TSession user = newUser();
    TSession other = newUser();
    // An empty rowid creates a row just as 0 does, and the unknown field does not spoil the save.
    const TReply added = user.send(QStringLiteral("addcontact"), {{"pfirma", "Firma"},
                                                                  {"pimie", "Jan"},
                                                                  {"pemail", "jan@example.test"},
                                                                  {"pkraj", "Polska"},
                                                                  {"cbOpiekun", "1"}, // not a column: ignored
                                                                  {"rowid", ""}});
    QCOMPARE(added.result, 10);
    const QString id = added.resultValue;
    // Only pimie is sent. The fields left out must keep their values instead of being emptied.
    QCOMPARE(user.send(QStringLiteral("addcontact"), {{"rowid", id}, {"pimie", "Janusz"}}).result, 10);
    const TRowMap row = user.table(QStringLiteral("zv_kontakty")).value(id.toLongLong());
    QCOMPARE(row.value(QStringLiteral("pimie")), QStringLiteral("Janusz"));
    QCOMPARE(row.value(QStringLiteral("pfirma")), QStringLiteral("Firma"));
    QCOMPARE(row.value(QStringLiteral("pemail")), QStringLiteral("jan@example.test"));
    // The owner was never sent: the server enters the user who created the row.
    QCOMPARE(row.value(QStringLiteral("idu")),
             QString::number(user.firstId(QStringLiteral("zv_users"))));

    // The check against 0 makes sure that the next request names a real user, so that its refusal
    // is about rights.
    const QString otherUserId = QString::number(other.firstId(QStringLiteral("zv_users")));
    QVERIFY(otherUserId != QLatin1String("0"));
    // Even the owner cannot hand a contact to someone outside his group, unlike in
    // privateContact(), where Jan and Anna share one.
    QCOMPARE(user.send(QStringLiteral("addcontact"), {{"rowid", id}, {"idu", otherUserId}}).result, -300);
    QCOMPARE(other.send(QStringLiteral("addcontact"), {{"rowid", id}, {"pimie", "Obcy"}}).result, -300);
    // Text that is no number and an id that does not exist both give -301. Neither may be taken
    // for a request to create a row, as an empty rowid is.
    QCOMPARE(user.send(QStringLiteral("addcontact"), {{"rowid", "abc"}, {"pimie", "X"}}).result, -301);
    QCOMPARE(user.send(QStringLiteral("addcontact"), {{"rowid", "99999999"}, {"pimie", "X"}}).result, -301);
}

// The codes tell two cases apart: -301 when there is no such row or table to read, -300 when the
// row exists but belongs to others.
void TestService::getRow_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("which"); // own, missing, foreign, none
    QTest::addColumn<int>("expected");
    QTest::newRow("own note") << "zv_notatki"
                              << "own" << 10;
    QTest::newRow("missing note") << "zv_notatki"
                                  << "missing" << -301;
    QTest::newRow("another group's note") << "zv_notatki"
                                          << "foreign" << -300;
    QTest::newRow("no rowid") << "zv_notatki"
                              << "none" << -301;
    QTest::newRow("unknown table") << "users"
                                   << "own" << -301;
    QTest::newRow("the client's own table") << "zv_powiadomienia"
                                            << "own" << -301;
    // The name is refused like any unknown table, although it begins with a valid one.
    QTest::newRow("injected table name") << "zv_notatki WHERE 1=1; --"
                                         << "own" << -301;
}

void TestService::getRow() {
    QFETCH(QString, table);
    QFETCH(QString, which);
    QFETCH(int, expected);
    // Every case gets two new users with a note each, so "own" and "foreign" name rows that surely
    // exist.
    TSession user = newUser();
    TSession other = newUser();
    const QString own =
        user.send(QStringLiteral("addnote"), {{"pnazwa", "Moja"}, {"rowid", "0"}}).resultValue;
    const QString foreign =
        other.send(QStringLiteral("addnote"), {{"pnazwa", "Obca"}, {"rowid", "0"}}).resultValue;
    // Anything but the three names, that is "none", ends in an empty rowid.
    const QString id = which == QLatin1String("own")       ? own
                       : which == QLatin1String("foreign") ? foreign
                       : which == QLatin1String("missing") ? QStringLiteral("987654321")
                                                           : QString();
    const TReply reply = user.send(QStringLiteral("getrow"), {{"table", table}, {"rowid", id}});
    QCOMPARE(reply.result, expected);
    if (expected == 10) {
        QCOMPARE(reply.resultsData.value(QStringLiteral("id")), own);
        QCOMPARE(reply.resultsData.value(QStringLiteral("pnazwa")), QStringLiteral("Moja"));
        // The row is nested in the results as elements, with no blanks between the tags.
        QVERIFY(reply.raw.contains("<results><data><id>"));
    }
}

void TestService::getTable() {
    TSession user = newUser();
    TSession other = newUser();
    user.send(QStringLiteral("addnote"), {{"pnazwa", "Pierwsza"}, {"rowid", "0"}});
    user.send(QStringLiteral("addnote"), {{"pnazwa", "Druga"}, {"rowid", "0"}});
    other.send(QStringLiteral("addnote"), {{"pnazwa", "Cudza"}, {"rowid", "0"}});
    // The field "table" appears three times, so the server has to read it as a list. The client's
    // own table and the unknown one are passed over without an error, which leaves one import.
    const TReply reply = user.send(QStringLiteral("gettable"),
                                   {{"table", "zv_notatki"}, {"table", "zv_powiadomienia"}, {"table", "x"}});
    QCOMPARE(reply.result, 10);
    QCOMPARE(reply.imports.size(), 1);
    QVERIFY(reply.imports[0].clear);
    QStringList names;
    for (const TRowMap &row : reply.imports[0].rows)
        names.append(row.value(QStringLiteral("pnazwa")));
    // The rows come in the order in which they were added, and the other user's note is not among
    // them.
    QCOMPARE(names, (QStringList{"Pierwsza", "Druga"}));
}

void TestService::textValues() {
    TSession user = newUser();
    // Puts section ends, section starts in both cases, markup characters and Polish letters into
    // one value, since each could break the CDATA section around it.
    const QString tricky = QStringLiteral("a ]]> b <c> & \"d\" ]]]> zażółć <![CDATA[e]]> <![cdata[");
    // The name is sent with two blanks on either side and must come back without them. In the
    // text, #13#10 has to come back as a carriage return and a line feed.
    const TReply saved =
        user.send(QStringLiteral("addnote"),
                  {{"pnazwa", "  " + tricky + "  "}, {"ptresc", "wiersz 1#13#10wiersz 2"}, {"rowid", "0"}});
    QCOMPARE(saved.result, 10);
    // What the client makes of the raw element text: CDATA markers removed, nothing decoded.
    QCOMPARE(clientLeafText(saved.raw, QStringLiteral("pnazwa")), tricky);
    QCOMPARE(clientLeafText(saved.raw, QStringLiteral("ptresc")), QStringLiteral("wiersz 1\r\nwiersz 2"));
    // The expected text below replaces "&" first. In another order the "&" of a fresh "&lt;" would
    // be replaced again and give "&amp;lt;".
    const TReply row =
        user.send(QStringLiteral("getrow"), {{"table", "zv_notatki"}, {"rowid", saved.resultValue}});
    // The client reads getrow's row document a second time: "&", "<" and ">" of a text come as entities.
    QCOMPARE(row.resultsData.value(QStringLiteral("pnazwa")),
             QString(tricky).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;"));
    // With ">" written as an entity no "]]>" is left in the text, so nothing in getrow's answer
    // needs a split section.
    QVERIFY(!row.raw.contains("]]]]><![CDATA[>"));

    // 260 letters take 520 bytes in UTF-8, yet 250 letters are kept: the column's size counts
    // characters, not bytes.
    const QString longName = QString(260, QChar(0x0105)); // 260 x "ą"
    const TReply cut = user.send(QStringLiteral("addnote"), {{"pnazwa", longName}, {"rowid", "0"}});
    QCOMPARE(user.table(QStringLiteral("zv_notatki"))
                 .value(cut.resultValue.toLongLong())
                 .value(QStringLiteral("pnazwa")),
             longName.left(250));
}

// Gives the exact bytes rather than the parsed value, because different ways of splitting a
// section would parse to the same text.
void TestService::wholeAnswerText_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QByteArray>("written"); // the element's bytes in a first synchronisation
    QTest::newRow("Polish letters") << QStringLiteral("Zażółć gęślą jaźń ŻÓŁW")
                                    << QByteArray("<![CDATA[Zażółć gęślą jaźń ŻÓŁW]]>");
    // The character is a surrogate pair in a QString and has to be written as one sequence of four
    // bytes, not as two halves.
    QTest::newRow("pair beyond the basic plane") << QStringLiteral("a \U0001F600 b")
                                                 << QByteArray("<![CDATA[a \xF0\x9F\x98\x80 b]]>");
    // XML 1.0 does not allow the three control characters, so they are dropped. The literals are
    // split because a hex escape would otherwise swallow the "b", "c" or "f" that follows.
    QTest::newRow("refused controls dropped, tab and line feed kept")
        << QStringLiteral("a\x01" "b\x0B" "c\td\ne\x1F" "f") << QByteArray("<![CDATA[abc\td\nef]]>");
    // The section is closed after "]]" and reopened before ">", so "a]]>b" becomes "a]]", a
    // section end, a section start and ">b". The value never contains an end of its own.
    QTest::newRow("section end split") << QStringLiteral("a]]>b]]]>c")
                                       << QByteArray("<![CDATA[a]]]]><![CDATA[>b]]]]]><![CDATA[>c]]>");
    // The break falls after the "<", so that no marker stands whole inside a value, where a client
    // that strips markers as text would remove it as well.
    QTest::newRow("section start split, any case")
        << QStringLiteral("x<![CDATA[y<![cdata[z")
        << QByteArray("<![CDATA[x<]]><![CDATA[![CDATA[y<]]><![CDATA[![cdata[z]]>");
    // A lone bracket or angle bracket, or "] ]>" with its blank, ends no section and must not
    // cause a split.
    QTest::newRow("other brackets as they are") << QStringLiteral("a<b>c]]d] ]>")
                                                << QByteArray("<![CDATA[a<b>c]]d] ]>]]>");
    // The value's brackets run into those of the section end. A reader stops at the first "]]>",
    // which is the last three characters, so the value keeps both of its own.
    QTest::newRow("brackets at the end") << QStringLiteral("koniec]]") << QByteArray("<![CDATA[koniec]]]]>");
}

void TestService::wholeAnswerText() {
    QFETCH(QString, stored);
    QFETCH(QByteArray, written);
    TSession user = newUser();
    const TReply saved = user.send(QStringLiteral("addnote"), {{"pnazwa", stored}, {"rowid", "0"}});
    QCOMPARE(saved.result, 10);
    // Another client of his from an empty cache: the note comes in the whole table's import.
    TSession fresh(*fApi, user.email(), user.password());
    const TReply all = fresh.syncAll();
    QCOMPARE(all.result, 10);
    // The search goes from the import to the row and on to the field, each step starting at the
    // one before, because the same id may occur in other tables.
    const qsizetype import = all.raw.indexOf("<import table=\"zv_notatki\" clear=\"true\">");
    const qsizetype row = all.raw.indexOf("<row><id>" + saved.resultValue.toUtf8() + "</id>", import);
    QVERIFY(import >= 0 && row > import);
    // 8 is the length of "<pnazwa>". If the tag is not found, indexOf() gives -1 and begin becomes
    // 7, which the check for more than 8 rejects.
    const qsizetype begin = all.raw.indexOf("<pnazwa>", row) + 8;
    const qsizetype end = all.raw.indexOf("</pnazwa>", begin);
    QVERIFY(begin > 8 && end > begin);
    QCOMPARE(all.raw.mid(begin, end - begin), written);
}

// Takes a project and its task through creation, partial changes, completion and reopening, then
// deletes the project and expects all that belongs to it to go too.
void TestService::projectLifecycle() {
    TSession user = newUser();
    const TReply project = user.send(QStringLiteral("addproject"), {{"pnazwa", "Nowa strona"},
                                                                    {"pdata_start", "2030-01-02"},
                                                                    {"pdata_termin", "2030-03-04"},
                                                                    {"pdata_end", "1970-01-01"},
                                                                    {"pstatus", "1"},
                                                                    {"pkwota", "1234.5"},
                                                                    {"ppostep", "0"},
                                                                    {"xfirma", "Klient"},
                                                                    {"rowid", "0"},
                                                                    {"xid", ""}});
    QCOMPARE(project.result, 10);
    const QString projectId = project.resultValue;
    // Looks the row up anew at each call, so the checks see what the latest answer left in the
    // local table.
    auto projectRow = [&] { return user.table(QStringLiteral("zv_projekty")).value(projectId.toLongLong()); };
    QCOMPARE(projectRow().value(QStringLiteral("pkwota")), QStringLiteral("1234.5"));
    // An empty number is stored as 0.
    QCOMPARE(projectRow().value(QStringLiteral("xid")), QStringLiteral("0"));

    QCOMPARE(user.send(QStringLiteral("addproject"), {{"rowid", projectId}, {"ppriorytet", "2"}}).result, 10);
    QCOMPARE(projectRow().value(QStringLiteral("ppriorytet")), QStringLiteral("2"));
    QCOMPARE(projectRow().value(QStringLiteral("pnazwa")), QStringLiteral("Nowa strona"));
    // Well formed, but February has no 30th day: the date is checked against the calendar and the
    // change refused.
    QCOMPARE(user.send(QStringLiteral("addproject"), {{"rowid", projectId}, {"pdata_termin", "2030-02-30"}})
                 .result,
             -306);

    const TReply task = user.send(QStringLiteral("addtask"), {{"pnazwa", "Makieta"},
                                                              {"pdata_termin", "2030-02-01"},
                                                              {"pdata_end", "1970-01-01"},
                                                              {"ppostep", "10"},
                                                              {"projectid", projectId},
                                                              {"rowid", "0"},
                                                              {"xid", ""}});
    QCOMPARE(task.result, 10);
    const qint64 taskId = task.resultValue.toLongLong();
    auto taskRow = [&] { return user.table(QStringLiteral("zv_zadania")).value(taskId); };
    // The form's projectid ends up in the column id_projekt.
    QCOMPARE(taskRow().value(QStringLiteral("id_projekt")), projectId);
    // The author is entered by the server, as the full name followed by the e-mail in angle
    // brackets.
    QCOMPARE(taskRow().value(QStringLiteral("idu_autor")),
             QStringLiteral("Ewa Testowa <%1>").arg(user.email()));

    // Read once, so the value sent and the value compared are the same even if midnight passes in
    // between.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(user.send(QStringLiteral("addtask"), {{"rowid", task.resultValue},
                                                   {"projectid", projectId},
                                                   {"pdata_end", today},
                                                   {"pstatus", "4"},
                                                   {"ppostep", "100"}})
                 .result,
             10);
    QCOMPARE(taskRow().value(QStringLiteral("pstatus")), QStringLiteral("4"));
    QCOMPARE(taskRow().value(QStringLiteral("pdata_end")), today);
    // Reopens the task: the progress goes back to 0 and the end date to 1970-01-01, the value it
    // was created with. A zero must count as a value that was sent, not as a field left out.
    QCOMPARE(user.send(QStringLiteral("addtask"), {{"rowid", task.resultValue},
                                                   {"projectid", projectId},
                                                   {"ppostep", "0"},
                                                   {"pdata_end", "1970-01-01"}})
                 .result,
             10);
    QCOMPARE(taskRow().value(QStringLiteral("ppostep")), QStringLiteral("0"));
    QCOMPARE(taskRow().value(QStringLiteral("pdata_end")), QStringLiteral("1970-01-01"));
    QCOMPARE(taskRow().value(QStringLiteral("pnazwa")), QStringLiteral("Makieta"));
    // A task cannot exist without a project, so leaving out projectid on creation gives -306.
    QCOMPARE(user.send(QStringLiteral("addtask"), {{"pnazwa", "Bez projektu"}, {"rowid", "0"}}).result, -306);

    const TReply member = user.send(
        QStringLiteral("addmember"),
        {{"pnazwa", "Grafik"}, {"ptyp", "0"}, {"projectid", projectId}, {"rowid", "0"}, {"pid", ""}});
    QCOMPARE(member.result, 10);

    const TReply deleted = user.send(QStringLiteral("delproject"), {{"rowid", projectId}});
    QCOMPARE(deleted.result, 10);
    // The client holds the dependent rows as well, so the answer must name the task and the
    // participant besides the project itself.
    QVERIFY(deleted.runSql().contains(QStringLiteral("DELETE FROM zv_projekty WHERE id=%1").arg(projectId)));
    QVERIFY(deleted.runSql().contains(QStringLiteral("DELETE FROM zv_zadania WHERE id=%1").arg(taskId)));
    QVERIFY(deleted.runSql().contains(
        QStringLiteral("DELETE FROM zv_uczestnicy WHERE id=%1").arg(member.resultValue)));
    QVERIFY(user.table(QStringLiteral("zv_zadania")).isEmpty());
    // Asks the server and not the local table: the task has to be gone there too, hence -301.
    QCOMPARE(
        user.send(QStringLiteral("getrow"), {{"table", "zv_zadania"}, {"rowid", task.resultValue}}).result,
        -301);
}

void TestService::participantSeesProject() {
    TSession owner = newUser();
    TSession guest = newUser();
    // Participation counts for a verified e-mail only (tst_access covers the other ways).
    QCOMPARE(
        QProcess::execute(QStringLiteral(ZORVEK_SERVER_BIN),
                          fServer.storeOptions() + QStringList{QStringLiteral("--activate"), guest.email()}),
        0);
    const QString projectId =
        owner.send(QStringLiteral("addproject"), {{"pnazwa", "Wspólny"}, {"rowid", "0"}}).resultValue;
    const QString taskId = owner
                               .send(QStringLiteral("addtask"),
                                     {{"pnazwa", "Zadanie"}, {"projectid", projectId}, {"rowid", "0"}})
                               .resultValue;
    // The address is entered in capitals, so the guest is found only if the comparison ignores
    // case.
    const QString memberId = owner
                                 .send(QStringLiteral("addmember"), {{"pnazwa", "Gość"},
                                                                     {"pemail", guest.email().toUpper()},
                                                                     {"projectid", projectId},
                                                                     {"rowid", "0"}})
                                 .resultValue;
    // A ping is enough to deliver the project with its task and the guest's own participant row.
    // He does not need a full synchronisation.
    guest.send(QStringLiteral("ping"));
    QVERIFY(guest.table(QStringLiteral("zv_projekty")).contains(projectId.toLongLong()));
    QVERIFY(guest.table(QStringLiteral("zv_zadania")).contains(taskId.toLongLong()));
    QVERIFY(guest.table(QStringLiteral("zv_uczestnicy")).contains(memberId.toLongLong()));

    // He works on the tasks, but the project stays its group's.
    QCOMPARE(
        guest.send(QStringLiteral("addtask"), {{"pnazwa", "Moje"}, {"projectid", projectId}, {"rowid", "0"}})
            .result,
        10);
    QCOMPARE(guest.send(QStringLiteral("addproject"), {{"rowid", projectId}, {"pnazwa", "Przejęty"}}).result,
             -300);
    // Deleting the project or his own participant row makes him leave it (tst_access).

    QCOMPARE(owner.send(QStringLiteral("delmember"), {{"rowid", memberId}}).result, 10);
    // Once the participation ends, the next ping takes the project out of the guest's copy. His
    // tasks go with it, including the one he added himself.
    const TReply ping = guest.send(QStringLiteral("ping"));
    QVERIFY(ping.runSql().contains(QStringLiteral("DELETE FROM zv_projekty WHERE id=%1").arg(projectId)));
    QVERIFY(guest.table(QStringLiteral("zv_projekty")).isEmpty());
    QVERIFY(guest.table(QStringLiteral("zv_zadania")).isEmpty());
}

void TestService::activeProjectAndWorkTime() {
    TSession user = newUser();
    TSession other = newUser();
    const QString first =
        user.send(QStringLiteral("addproject"), {{"pnazwa", "A"}, {"rowid", "0"}}).resultValue;
    const QString second =
        user.send(QStringLiteral("addproject"), {{"pnazwa", "B"}, {"rowid", "0"}}).resultValue;
    const TReply started = user.send(QStringLiteral("setactiveproject"), {{"projectid", first}});
    QCOMPARE(started.result, 10);
    // Only one project may be active. The statement clears the flag on the others, while the
    // chosen project's own flag arrives as 1.
    QCOMPARE(started.runSql(),
             QStringList{QStringLiteral("UPDATE zv_projekty SET aktywny=0 WHERE id<>%1").arg(first)});
    QCOMPARE(
        user.table(QStringLiteral("zv_projekty")).value(first.toLongLong()).value(QStringLiteral("aktywny")),
        QStringLiteral("1"));

    // Work time comes with the requests that follow, the last one with the switch itself.
    QCOMPARE(user.send(QStringLiteral("ping"), {{"projecttime", "30"}}).result, 10);
    // The 15 belong to the project that was active until now, so the time has to be booked before
    // the switch. The first project then has 30 + 15 = 45.
    QCOMPARE(
        user.send(QStringLiteral("setactiveproject"), {{"projectid", second}, {"projecttime", "15"}}).result,
        10);
    QCOMPARE(
        user.table(QStringLiteral("zv_projekty")).value(first.toLongLong()).value(QStringLiteral("aktywny")),
        QStringLiteral("0"));
    // A projectid of 0 leaves no project active, so the statement has no condition. The 7 still go
    // to the second project, which was active until this request.
    QCOMPARE(
        user.send(QStringLiteral("setactiveproject"), {{"projectid", "0"}, {"projecttime", "7"}}).runSql(),
        QStringList{QStringLiteral("UPDATE zv_projekty SET aktywny=0")});
    // Read straight from the server's store, one value for each project id.
    const QString sql = QStringLiteral("SELECT seconds FROM work_time WHERE project_id=?");
    QCOMPARE(fServer.storeValue(sql, {first}), qint64(45));
    QCOMPARE(fServer.storeValue(sql, {second}), qint64(7));

    // Another user's project gives -300 and one that does not exist gives -301, the same
    // distinction as in getRow().
    QCOMPARE(other.send(QStringLiteral("setactiveproject"), {{"projectid", first}}).result, -300);
    QCOMPARE(other.send(QStringLiteral("setactiveproject"), {{"projectid", "987654321"}}).result, -301);
}

void TestService::reminders() {
    TSession user = newUser();
    TSession other = newUser();
    const TReply saved = user.send(QStringLiteral("addevent"), {{"pnazwa", "Termin"},
                                                                {"pdata", "2030-05-06 07:08:09"},
                                                                {"pstan", "1"},
                                                                {"popis", ""},
                                                                {"rowid", "0"}});
    QCOMPARE(saved.result, 10);
    const qint64 id = saved.resultValue.toLongLong();
    const TRowMap row = user.table(QStringLiteral("zv_kalendarz")).value(id);
    // Neither typ nor idu was sent: the server fills in both.
    QCOMPARE(row.value(QStringLiteral("typ")), QStringLiteral("3"));
    QCOMPARE(row.value(QStringLiteral("idu")),
             QString::number(user.firstId(QStringLiteral("zv_users"))));
    QCOMPARE(row.value(QStringLiteral("pdata")), QStringLiteral("2030-05-06 07:08:09"));
    // There is no hour 25, so the new reminder is refused instead of being stored with another
    // time.
    QCOMPARE(user.send(QStringLiteral("addevent"), {{"pdata", "2030-05-06 25:00:00"}, {"rowid", "0"}}).result,
             -306);

    // Clearing sets pstan to 0 and keeps the row; delevent at the end is what removes it.
    const TReply cleared = user.send(QStringLiteral("clearevent"), {{"rowid", saved.resultValue}});
    QCOMPARE(cleared.result, 10);
    QCOMPARE(user.table(QStringLiteral("zv_kalendarz")).value(id).value(QStringLiteral("pstan")),
             QStringLiteral("0"));

    // A reminder that is gone, or not his, leaves his copy so it stops alarming.
    const TReply missing = user.send(QStringLiteral("clearevent"), {{"rowid", "987654321"}});
    QCOMPARE(missing.result, -301);
    QCOMPARE(missing.runSql(), QStringList{QStringLiteral("DELETE FROM zv_kalendarz WHERE id=987654321")});
    // The request fails and yet carries a statement, which removes only the copy of the user
    // asking. The checks at the end show that the owner's reminder still exists.
    const TReply foreign = other.send(QStringLiteral("clearevent"), {{"rowid", saved.resultValue}});
    QCOMPARE(foreign.result, -300);
    QCOMPARE(foreign.runSql(), QStringList{QStringLiteral("DELETE FROM zv_kalendarz WHERE id=%1").arg(id)});
    QCOMPARE(
        other.send(QStringLiteral("addevent"), {{"rowid", saved.resultValue}, {"pnazwa", "Cudzy"}}).result,
        -300);
    QCOMPARE(other.send(QStringLiteral("delevent"), {{"rowid", saved.resultValue}}).result, -300);
    // Looks for the title in the raw answer, so it would be found in whatever table it came.
    QVERIFY(!other.syncAll().raw.contains("<pnazwa><![CDATA[Termin]]>"));

    QCOMPARE(user.send(QStringLiteral("delevent"), {{"rowid", saved.resultValue}}).result, 10);
    QVERIFY(!user.table(QStringLiteral("zv_kalendarz")).contains(id));
}

void TestService::presence() {
    // Presence is answered about users who share a group or a project: Anna works in Jan's group.
    TSession watcher = demo();
    TSession watched = anna();
    // The contact carries Anna's e-mail, which links it to her account. The status is then looked
    // up by the id of this contact, not by her user id.
    const QString contact =
        watcher
            .send(QStringLiteral("addcontact"),
                  {{"pnazwisko", "Obserwowany"}, {"pemail", watched.email()}, {"rowid", "0"}})
            .resultValue;
    // Anna has to be heard from first: her ping makes the status 1, and after her logout the next
    // ping reports 2.
    watched.send(QStringLiteral("ping"));
    QCOMPARE(watcher.send(QStringLiteral("ping")).status.value(contact.toLongLong()), 1);
    QCOMPARE(watched.send(QStringLiteral("logout")).result, 10);
    QCOMPARE(watcher.send(QStringLiteral("ping")).status.value(contact.toLongLong()), 2);
}

void TestService::shutdownOnSignal() {
    TServerProcess server;
    QVERIFY(server.start());
    // Makes sure the server is really answering before it is stopped, so the exit code comes from
    // a server that had been at work.
    QCOMPARE(TApiClient(server.apiUrl()).send(QStringLiteral("ping")).result, 10);
    // Starts at -1 so that a code that was never filled in cannot pass for the 0 expected below.
    int exitCode = -1;
    QVERIFY(server.stop(&exitCode));
    QCOMPARE(exitCode, 0);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
