// zorvek-server over real HTTP on loopback: who sees and changes what. Participation needs a
// verified e-mail (administrator, or the activation link mailed through a real SMTP sink) or an
// accepted invitation; a participant may leave; task moves need both projects; password guessing
// is throttled per e-mail and address; presence only about users who share something.
#include "MailSink.h"
#include "ServiceClient.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>


#include <limits>

namespace {

// Both accounts come with the --demo data and log in with the password "demo"; presenceScope
// relies on them working in one group.
const QString demoEmail = QStringLiteral("demo@zorvek.local");
const QString annaEmail = QStringLiteral("anna.nowak@zorvek.local");

// The address and the password each go in twice, because the form has a field and a repeat field
// for both; giving both the same value leaves the repeat check nothing to object to.
TFields accountForm(const QString &email, const QString &password) {
    return {{"pname", "Ola"},    {"psurname", "Próbna"}, {"pemail", email},   {"pemail2", email},
            {"ppass", password}, {"ppass2", password},   {"cbRegulamin", "1"}};
}

// Runs the server executable a second time as an administrative command on the store the running
// server uses, and blocks until it exits. Only exit code 0 counts: execute() returns a negative
// value when the program cannot start or crashes, so those cases give false too.
bool activate(const TServerProcess &server, const QString &email) {
    return QProcess::execute(QStringLiteral(ZORVEK_SERVER_BIN),
                             server.storeOptions() + QStringList{QStringLiteral("--activate"), email}) == 0;
}

// A command sent from a chosen loopback address (the server throttles by the peer's address).
TReply sendFrom(const QUrl &url, const QString &source, const QString &command, const TFields &fields) {
    // A fixed boundary is enough, since none of the values the tests send contains it. The
    // multipart body is built by hand because the request goes over a bare socket, which is what
    // lets the test choose its source address.
    const QByteArray boundary = "zorvek-test-boundary";
    QByteArray body;
    const TFields all = TFields{{"version", "1.2.0.11"}, {"cmd", command}} + fields;
    for (const auto &[name, value] : all)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() +
                "\"\r\n\r\n" + value.toUtf8() + "\r\n";
    // The last delimiter carries two extra dashes, which mark the end of the multipart body.
    body += "--" + boundary + "--\r\n";
    QTcpSocket socket;
    // Binding before connecting fixes the source address, while the source port is left to the
    // system. A failure here returns a default reply with result 0, which equals none of the codes
    // the tests expect, so the caller's comparison fails.
    if (!socket.bind(QHostAddress(source)))
        return {};
    socket.connectToHost(QHostAddress::LocalHost, quint16(url.port()));
    if (!socket.waitForConnected(5000))
        return {};
    // Content-Length counts the encoded bytes of the body, not characters. "Connection: close"
    // matters to the read loop below, which takes the closing of the connection as the end of the
    // answer.
    socket.write("POST " + url.path().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " +
                 "multipart/form-data; boundary=" + boundary + "\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    // Reads until the server closes the connection, waking at least once a second, and gives up
    // after about 30 seconds so that a stuck server cannot hang the test.
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < 30000) {
        socket.waitForReadyRead(1000);
        answer += socket.readAll();
    }
    // Picks up bytes that arrived together with the disconnect, after the last read in the loop.
    answer += socket.readAll();
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return {};
    // Header names are case-insensitive, so the header is lowered before the search; the content
    // keeps its case.
    const QByteArray header = answer.left(headerEnd).toLower();
    QByteArray content = answer.mid(headerEnd + 4);
    // Joins the chunks of a chunked answer: a hexadecimal size line, that many bytes, then a line
    // break. For "5\r\nhello\r\n0\r\n\r\n" the first line end is at 1, so five bytes are taken
    // from 3 and the next size line starts at 1 + 2 + 5 + 2 = 10. The size 0 found there ends the
    // loop, as does a missing line end.
    if (header.contains("transfer-encoding: chunked")) {
        QByteArray joined;
        qsizetype at = 0;
        for (;;) {
            const qsizetype lineEnd = content.indexOf("\r\n", at);
            const qint64 size = lineEnd < 0 ? 0 : content.mid(at, lineEnd - at).toLongLong(nullptr, 16);
            if (size <= 0)
                break;
            joined += content.mid(lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
        }
        content = joined;
    }
    // In a status line such as "HTTP/1.1 200 OK" the code is the three characters from offset 9.
    return TReply::parse(answer.mid(9, 3).toInt(), content);
}

} // namespace

// Most tests share the server started in initTestCase and keep apart by registering new accounts
// for each data row. The mail test needs a server with a relay, and the two password tests start
// their own because failed logins are counted per address: on the shared server they could lock
// out the other tests, which also come from 127.0.0.1.
class TstAccess : public QObject {
    Q_OBJECT

private:
    QString uniqueEmail();
    TSession newUser(TApiClient &api);
    // The owner's project with a task and a participant carrying the guest's e-mail.
    struct TShared {
        // The ids stay text as they came in resultValue, because they go back to the server as
        // form fields; lookups in the mirror convert them with toLongLong.
        QString project;
        QString task;
        QString participant;
    };
    TShared shareProject(TSession &owner, const QString &guestEmail);
    bool sees(TSession &user, const TShared &shared);
    QString receivedInvitation(TSession &user, const QString &kind); // the id of his message of that typ

    TServerProcess fServer; // --demo, no mail relay
    std::unique_ptr<TApiClient> fApi;
    // Grows with every uniqueEmail() call and numbers both the addresses and the passwords of
    // newUser().
    int fAccounts = 0;

private slots:
    void initTestCase();
    void participationNeedsProof_data();
    void participationNeedsProof();
    void activationLinkByMail();
    void leavingProject_data();
    void leavingProject();
    void movingTasks_data();
    void movingTasks();
    void loginThrottle_data();
    void loginThrottle();
    void unknownEmailCostsTheSame();
    void presenceScope_data();
    void presenceScope();
};

QString TstAccess::uniqueEmail() {
    return QStringLiteral("ola.%1.%2@example.test").arg(QCoreApplication::applicationPid()).arg(++fAccounts);
}

// Registers an account that has proved nothing about its address, then fills the mirror of its
// session. The session keeps a reference to api, so api has to outlive it.
TSession TstAccess::newUser(TApiClient &api) {
    const QString email = uniqueEmail();
    // Has to follow uniqueEmail(), which raises the counter, so that address and password carry
    // the same number. The Polish letter also sends a non-ASCII password through the form.
    const QString password = QStringLiteral("Hasło %1").arg(fAccounts);
    const TReply reply = api.send(QStringLiteral("createaccount"), accountForm(email, password));
    // Only a warning, because the Qt Test check macros return without a value and cannot be used
    // in a function that returns a session. The calling test then fails at its own checks.
    if (reply.result != 10)
        qWarning() << "createaccount failed" << reply.raw;
    TSession session(api, email, password);
    session.syncAll();
    return session;
}

// Creates the project first, since the task and the participant both name its id. A rowid of 0
// asks for a new row, while the tests pass an existing id to edit one. The guest is tied to the
// project by nothing but the e-mail in the participant row.
TstAccess::TShared TstAccess::shareProject(TSession &owner, const QString &guestEmail) {
    TShared shared;
    shared.project =
        owner.send(QStringLiteral("addproject"), {{"pnazwa", "Wspólny"}, {"rowid", "0"}}).resultValue;
    shared.task = owner
                      .send(QStringLiteral("addtask"),
                            {{"pnazwa", "Zadanie"}, {"projectid", shared.project}, {"rowid", "0"}})
                      .resultValue;
    shared.participant =
        owner
            .send(QStringLiteral("addmember"),
                  {{"pnazwa", "Gość"}, {"pemail", guestEmail}, {"projectid", shared.project}, {"rowid", "0"}})
            .resultValue;
    return shared;
}

// Checks visibility in two independent ways: the rows delivered into the user's mirror, and a
// direct getrow for the project. True needs both, with the project, the task and the participant
// all in the mirror.
bool TstAccess::sees(TSession &user, const TShared &shared) {
    // Changes made by others reach the mirror with the answer to a ping, so without it the lookup
    // would judge an outdated copy.
    user.send(QStringLiteral("ping"));
    const bool lists = user.table(QStringLiteral("zv_projekty")).contains(shared.project.toLongLong()) &&
                       user.table(QStringLiteral("zv_zadania")).contains(shared.task.toLongLong()) &&
                       user.table(QStringLiteral("zv_uczestnicy")).contains(shared.participant.toLongLong());
    const int row =
        user.send(QStringLiteral("getrow"), {{"table", "zv_projekty"}, {"rowid", shared.project}}).result;
    // A server that delivers rows it refuses to read out, or the reverse, applies its access rule
    // unevenly; the warning shows which side said what.
    if (lists != (row == 10))
        qWarning() << "lists and getrow disagree:" << lists << row;
    return lists && row == 10;
}

// Pings first so that a message just sent is in the mirror. The rows are ordered by id, so the
// lowest matching id wins, and an empty text means no such message came.
QString TstAccess::receivedInvitation(TSession &user, const QString &kind) {
    user.send(QStringLiteral("ping"));
    for (const TRowMap &message : user.table(QStringLiteral("zv_wiadomosci"))) {
        if (message.value(QStringLiteral("typ")) == kind)
            return message.value(QStringLiteral("id"));
    }
    return QString();
}

// Qt Test runs this once before the tests and skips them all if it fails, so they can use fApi
// without a check. The URL is read after the start because the server picks its own free port.
void TstAccess::initTestCase() {
    QVERIFY2(fServer.start({QStringLiteral("--demo")}), qPrintable(fServer.errorOutput()));
    fApi = std::make_unique<TApiClient>(fServer.apiUrl());
}

void TstAccess::participationNeedsProof_data() {
    QTest::addColumn<QString>("proof");
    QTest::newRow("verified by the administrator") << "activate";
    QTest::newRow("invitation to the project accepted") << "invitation";
    QTest::newRow("invitation as subcontractor accepted") << "task invitation";
}

void TstAccess::participationNeedsProof() {
    // The value selects how the guest proves himself; the checks before and after that step are
    // the same for all three rows.
    QFETCH(QString, proof);
    TSession owner = newUser(*fApi);
    TSession guest = newUser(*fApi);
    // The participant row gets the address in capitals while the account has it in lower case, so
    // the final check passes only if the two are matched without regard to case.
    const TShared shared = shareProject(owner, guest.email().toUpper());
    // A second project with the same guest, never mentioned in an invitation, shows at the end how
    // far each kind of proof reaches.
    const TShared other = shareProject(owner, guest.email());

    // Registered with a participant's address, nothing proved: nothing seen, nothing changed.
    QVERIFY(!sees(guest, shared));
    // Looks at the rows of a full download itself, not at the mirror, so a leaked task would show
    // even if something later removed it from the local tables.
    QVERIFY(guest.syncAll().rows(QStringLiteral("zv_zadania")).isEmpty());
    QCOMPARE(guest.send(QStringLiteral("addtask"), {{"rowid", shared.task}, {"pnazwa", "Zmienione"}}).result,
             -300);
    QCOMPARE(guest
                 .send(QStringLiteral("addtask"),
                       {{"pnazwa", "Nowe"}, {"projectid", shared.project}, {"rowid", "0"}})
                 .result,
             -300);
    // For a participant delproject means leaving, as leavingProject shows; a guest without proof
    // is no participant yet and gets the refusal code -300.
    QCOMPARE(guest.send(QStringLiteral("delproject"), {{"rowid", shared.project}}).result, -300);

    if (proof == QLatin1String("activate")) {
        QVERIFY(activate(fServer, guest.email()));
    } else {
        const bool fromTask = proof == QLatin1String("task invitation");
        // The two invitations address different rows: the subcontractor's names the task in rowid
        // and the project in projectid, the other names the project itself in rowid.
        const TReply sent =
            fromTask ? owner.send(
                           QStringLiteral("invitationtoproject"),
                           {{"rowid", shared.task}, {"projectid", shared.project}, {"xemail", guest.email()}})
                     : owner.send(QStringLiteral("invitationtoadminproject"),
                                  {{"rowid", shared.project}, {"xemail", guest.email()}});
        QCOMPARE(sent.result, 10);
        QVERIFY(!sent.resultValue.isEmpty()); // the client shows it
        // Only the project's group invites to it.
        QCOMPARE(guest
                     .send(QStringLiteral("invitationtoadminproject"),
                           {{"rowid", shared.project}, {"xemail", guest.email()}})
                     .result,
                 -300);
        // The message's typ tells the kinds apart: "1" for the invitation through a task, "2" for
        // the one to the project.
        const QString invitation = receivedInvitation(guest, fromTask ? "1" : "2");
        QVERIFY(!invitation.isEmpty());
        // The refused confirmations come before the valid one on purpose: the last one can return
        // 10 only if neither the wrong command nor the wrong user has used up the invitation.
        const QString wrongKind = fromTask ? QStringLiteral("confirminvitationtoadminproject")
                                           : QStringLiteral("confirminvitationtoproject");
        QCOMPARE(guest.send(wrongKind, {{"pidw", invitation}}).result, -300);
        QCOMPARE(newUser(*fApi)
                     .send(fromTask ? QStringLiteral("confirminvitationtoproject")
                                    : QStringLiteral("confirminvitationtoadminproject"),
                           {{"pidw", invitation}})
                     .result,
                 -300); // someone else's invitation
        QCOMPARE(guest
                     .send(fromTask ? QStringLiteral("confirminvitationtoproject")
                                    : QStringLiteral("confirminvitationtoadminproject"),
                           {{"pidw", invitation}})
                     .result,
                 10);
    }

    QVERIFY(sees(guest, shared));
    // The same kind of edit that was refused above now succeeds, so the proof gives the right to
    // change as well as to see.
    QCOMPARE(guest
                 .send(QStringLiteral("addtask"),
                       {{"rowid", shared.task}, {"projectid", shared.project}, {"pnazwa", "Zmienione"}})
                 .result,
             10);
    // An invitation opens its own project only; the administrator vouches for the address.
    QCOMPARE(sees(guest, other), proof == QLatin1String("activate"));
}

void TstAccess::activationLinkByMail() {
    TMailSink sink;
    // The sink has to listen before the server starts, because its URL is passed as a start
    // option.
    QVERIFY(sink.start());
    TServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--smtp"), sink.url()}), qPrintable(server.errorOutput()));
    TApiClient api(server.apiUrl());
    TSession owner = newUser(api);
    const QString email = uniqueEmail();
    // The project is shared before anyone has registered the address, so the participant row
    // exists first and the account comes later.
    const TShared shared = shareProject(owner, email);
    // Registers directly instead of through newUser(), because the test needs the reply's text.
    const TReply created =
        api.send(QStringLiteral("createaccount"), accountForm(email, QStringLiteral("tajne")));
    QCOMPARE(created.result, 10);
    QVERIFY2(created.results.contains(email), qPrintable(created.results)); // tells where the link went
    TSession guest(api, email, QStringLiteral("tajne"));
    guest.syncAll();
    QVERIFY(!sees(guest, shared));

    const QString mail = sink.waitForMail(email);
    QVERIFY2(!mail.isEmpty(), qPrintable(server.errorOutput()));
    // The dots of the address are escaped and the port is this server's own, so only a link to it
    // matches; \S+ takes everything up to the next white space.
    const auto link =
        QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:%1/\\S+").arg(server.port())).match(mail);
    QVERIFY2(link.hasMatch(), qPrintable(mail));
    QNetworkAccessManager network;
    // Waits in the event loop for at most 20 seconds and returns the HTTP status, or 0 when no
    // answer came. The spy is created before the loop runs again, so it cannot miss the finished
    // signal.
    auto get = [&](const QString &url) {
        QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        finished.wait(20000);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    };
    // One character too many must give 404, must not activate the account and must not use up the
    // link, since the exact link still works two steps later.
    QCOMPARE(get(link.captured(0) + QStringLiteral("0")), 404); // not the secret
    QVERIFY(!sees(guest, shared));
    QCOMPARE(get(link.captured(0)), 200);
    QVERIFY(sees(guest, shared));         // delivered by ping, no new login needed
    QCOMPARE(get(link.captured(0)), 404); // used
}

void TstAccess::leavingProject_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("invited"); // joined by an accepted invitation, not a verified e-mail
    QTest::newRow("deleting the project") << "delproject" << false;
    QTest::newRow("deleting his participant row") << "delmember" << false;
    // Joining by invitation differs from a verified address in what stays behind: the guest keeps
    // a project of his own.
    QTest::newRow("deleting the project he was invited to") << "delproject" << true;
}

void TstAccess::leavingProject() {
    QFETCH(QString, command);
    QFETCH(bool, invited);
    TSession owner = newUser(*fApi);
    TSession guest = newUser(*fApi);
    const TShared shared = shareProject(owner, guest.email());
    if (invited) {
        owner.send(QStringLiteral("invitationtoadminproject"),
                   {{"rowid", shared.project}, {"xemail", guest.email()}});
        // The result of sending the invitation needs no check of its own: without a message the id
        // is empty and this confirmation fails.
        QCOMPARE(guest
                     .send(QStringLiteral("confirminvitationtoadminproject"),
                           {{"pidw", receivedInvitation(guest, QStringLiteral("2"))}})
                     .result,
                 10);
    } else {
        QVERIFY(activate(fServer, guest.email()));
    }
    // A second participant who is not the guest serves two checks: the guest may not remove him,
    // and he must still be there after the guest has left.
    const QString colleague = owner
                                  .send(QStringLiteral("addmember"), {{"pnazwa", "Inny"},
                                                                      {"pemail", "inny@example.test"},
                                                                      {"projectid", shared.project},
                                                                      {"rowid", "0"}})
                                  .resultValue;
    QVERIFY(sees(guest, shared));
    QCOMPARE(guest.send(QStringLiteral("delmember"), {{"rowid", colleague}}).result, -300);

    // Both commands mean leaving but take different ids: delproject the project's, delmember the
    // guest's own participant row.
    const QString row = command == QLatin1String("delproject") ? shared.project : shared.participant;
    const TReply left = guest.send(command, {{"rowid", row}});
    QCOMPARE(left.result, 10);
    // Whichever command was sent, the answer must tell the client to delete the project row from
    // its local tables.
    QVERIFY(
        left.runSql().contains(QStringLiteral("DELETE FROM zv_projekty WHERE id=%1").arg(shared.project)));
    // Gone from his copy; what remains is his own project the accepted invitation made for him.
    QVERIFY(!guest.table(QStringLiteral("zv_projekty")).contains(shared.project.toLongLong()));
    QVERIFY(!guest.table(QStringLiteral("zv_zadania")).contains(shared.task.toLongLong()));
    // The whole table has to be empty, so the colleague's row must go from the guest's copy too,
    // not just his own.
    QVERIFY(guest.table(QStringLiteral("zv_uczestnicy")).isEmpty());
    QCOMPARE(guest.table(QStringLiteral("zv_projekty")).size(), invited ? 1 : 0);
    QVERIFY(!sees(guest, shared));

    // The project stays its owner's, without the guest.
    owner.send(QStringLiteral("ping"));
    QVERIFY(owner.table(QStringLiteral("zv_projekty")).contains(shared.project.toLongLong()));
    QVERIFY(owner.table(QStringLiteral("zv_zadania")).contains(shared.task.toLongLong()));
    QVERIFY(!owner.table(QStringLiteral("zv_uczestnicy")).contains(shared.participant.toLongLong()));
    QVERIFY(owner.table(QStringLiteral("zv_uczestnicy")).contains(colleague.toLongLong()));
}

// A refusal is -300 and success is 10. The target is empty for deltask, which sends no projectid.
void TstAccess::movingTasks_data() {
    QTest::addColumn<QString>("actor");   // who sends
    QTest::addColumn<QString>("command"); // addtask or deltask
    QTest::addColumn<QString>("target");  // the project named by projectid
    QTest::addColumn<int>("expected");
    QTest::newRow("participant moves the owner's task to his project") << "guest"
                                                                       << "addtask"
                                                                       << "guest's" << -300;
    QTest::newRow("participant deletes the owner's task") << "guest"
                                                          << "deltask"
                                                          << "" << -300;
    QTest::newRow("participant edits the task in place") << "guest"
                                                         << "addtask"
                                                         << "shared" << 10;
    QTest::newRow("owner moves the task to another of his projects") << "owner"
                                                                     << "addtask"
                                                                     << "owner's other" << 10;
    // Owning the task is not enough: the owner has no part in the guest's project, so he may not
    // put anything into it.
    QTest::newRow("owner moves the task to the participant's project") << "owner"
                                                                       << "addtask"
                                                                       << "guest's" << -300;
    QTest::newRow("owner deletes the task") << "owner"
                                            << "deltask"
                                            << "" << 10;
}

void TstAccess::movingTasks() {
    QFETCH(QString, actor);
    QFETCH(QString, command);
    QFETCH(QString, target);
    QFETCH(int, expected);
    TSession owner = newUser(*fApi);
    TSession guest = newUser(*fApi);
    // Here the address is verified before the project is shared, the reverse of the order in
    // participationNeedsProof; participation has to work either way.
    QVERIFY(activate(fServer, guest.email()));
    const TShared shared = shareProject(owner, guest.email());
    const QString guestProject =
        guest.send(QStringLiteral("addproject"), {{"pnazwa", "Własny"}, {"rowid", "0"}}).resultValue;
    const QString ownerOther =
        owner.send(QStringLiteral("addproject"), {{"pnazwa", "Drugi"}, {"rowid", "0"}}).resultValue;
    // "shared" and the empty target both fall through to the shared project, so editing in place
    // sends the project the task is already in.
    const QString projectId = target == QLatin1String("guest's")         ? guestProject
                              : target == QLatin1String("owner's other") ? ownerOther
                                                                         : shared.project;
    // A reference, so that the command goes through the chosen user's own session and its answer
    // updates his mirror.
    TSession &sender = actor == QLatin1String("owner") ? owner : guest;
    const TReply reply =
        command == QLatin1String("deltask")
            ? sender.send(command, {{"rowid", shared.task}})
            : sender.send(command,
                          {{"rowid", shared.task}, {"projectid", projectId}, {"pnazwa", "Przeniesione"}});
    QCOMPARE(reply.result, expected);

    // Where the task is now, as its project's owner reads it.
    const TReply row =
        owner.send(QStringLiteral("getrow"), {{"table", "zv_zadania"}, {"rowid", shared.task}});
    // A refused command must leave no trace: the task still exists, in its old project and under
    // its old name, although the command carried a new one.
    if (expected != 10) {
        QCOMPARE(row.result, 10);
        QCOMPARE(row.resultsData.value(QStringLiteral("id_projekt")), shared.project);
        QCOMPARE(row.resultsData.value(QStringLiteral("pnazwa")), QStringLiteral("Zadanie"));
    } else if (command == QLatin1String("deltask")) {
        // getrow answers -301 once the row is gone.
        QCOMPARE(row.result, -301);
    } else {
        QCOMPARE(row.resultsData.value(QStringLiteral("id_projekt")), projectId);
    }
}

// The rows sit on both sides of two limits: the fifth failure for one e-mail from one address, and
// the twentieth from one address over all e-mails. So 4 and 19 failures still let the right
// password in, while 5 and 20 do not.
void TstAccess::loginThrottle_data() {
    QTest::addColumn<int>("wrongTries");    // wrong passwords sent from 127.0.0.1 ...
    QTest::addColumn<bool>("manyEmails");   // ... each for another (unknown) e-mail
    QTest::addColumn<bool>("windowPassed"); // the failures then aged beyond the window
    QTest::addColumn<QString>("rightFrom"); // the address the right password comes from
    QTest::addColumn<int>("expected");
    QTest::newRow("four wrong, then the right one") << 4 << false << false << "127.0.0.1" << 10;
    QTest::newRow("five wrong, the right one refused too") << 5 << false << false << "127.0.0.1" << -305;
    QTest::newRow("five wrong, another address unaffected") << 5 << false << false << "127.0.0.2" << 10;
    QTest::newRow("five wrong, after the window") << 5 << false << true << "127.0.0.1" << 10;
    QTest::newRow("twenty e-mails guessed from one address") << 20 << true << false << "127.0.0.1" << -305;
    QTest::newRow("nineteen e-mails guessed from one address") << 19 << true << false << "127.0.0.1" << 10;
}

void TstAccess::loginThrottle() {
    QFETCH(int, wrongTries);
    QFETCH(bool, manyEmails);
    QFETCH(bool, windowPassed);
    QFETCH(QString, rightFrom);
    QFETCH(int, expected);
    // Each row gets a new server, so failures counted in one row cannot add to those of the next.
    TServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorOutput()));
    const QString email = uniqueEmail();
    QCOMPARE(TApiClient(server.apiUrl())
                 .send(QStringLiteral("createaccount"), accountForm(email, QStringLiteral("tajne")))
                 .result,
             10);
    const QUrl url = server.apiUrl();
    for (int i = 0; i < wrongTries; ++i) {
        const QString tried = manyEmails ? QStringLiteral("x%1.%2").arg(i).arg(email) : email;
        // Any command checks the password, not only login.
        const TReply reply = i % 2 ? sendFrom(url, QStringLiteral("127.0.0.1"), QStringLiteral("login"),
                                              {{"email", tried}, {"password", "zle"}})
                                   : sendFrom(url, QStringLiteral("127.0.0.1"), QStringLiteral("ping"),
                                              {{"user_email", tried}, {"user_pass", "zle"}});
        // A wrong password and a throttled one answer with the same -305, so only the right
        // password sent afterwards shows whether the limit was reached.
        QCOMPARE(reply.result, -305);
    }
    // Moves the stored failures into the past instead of making the test wait for the window to
    // end.
    if (windowPassed)
        QVERIFY(server.storeExec(QStringLiteral("UPDATE login_failures SET failed_at = failed_at - 901")));
    QCOMPARE(
        sendFrom(url, rightFrom, QStringLiteral("login"), {{"email", email}, {"password", "tajne"}}).result,
        expected);
    if (expected == -305) // still refused, and the refusal costs no password check
        QCOMPARE(
            sendFrom(url, rightFrom, QStringLiteral("ping"), {{"user_email", email}, {"user_pass", "tajne"}})
                .result,
            -305);
}

void TstAccess::unknownEmailCostsTheSame() {
    // Without a dummy hash an unknown e-mail answers some fifty times faster than a known one;
    // the fastest of a few tries of each stays close when both hash.
    TServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorOutput()));
    TApiClient api(server.apiUrl());
    const QString email = uniqueEmail();
    QCOMPARE(api.send(QStringLiteral("createaccount"), accountForm(email, QStringLiteral("tajne"))).result,
             10);
    // Three tries per e-mail, six in all, stay below both limits that loginThrottle checks; a
    // throttled request is refused without a password check and would spoil the timing. The
    // minimum is used because other load on the machine can only make a try slower.
    auto fastest = [&](const QString &tried) {
        qint64 best = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer timer;
            timer.start();
            const TReply reply = api.send(QStringLiteral("login"), {{"email", tried}, {"password", "zle"}});
            best = std::min(best, timer.nsecsElapsed());
            // An answer other than the refusal makes the time meaningless; -1 then fails the check
            // for positive times below.
            if (reply.result != -305)
                return qint64(-1);
        }
        return best;
    };
    const qint64 known = fastest(email);
    const qint64 unknown = fastest(QStringLiteral("nikt.") + email);
    QVERIFY(known > 0 && unknown > 0);
    // Allows the unknown e-mail to be up to four times faster. With a known time of 100 ms, 30 ms
    // passes (120 > 100), while 2 ms, about what skipping the hash would give, fails (8 > 100).
    QVERIFY2(unknown * 4 > known,
             qPrintable(QStringLiteral("known %1 ns, unknown %2 ns").arg(known).arg(unknown)));
}

void TstAccess::presenceScope_data() {
    QTest::addColumn<QString>("relation"); // of the contact's user to the asker (Jan of the demo)
    QTest::addColumn<bool>("answered");
    QTest::newRow("works in his group") << "group" << true;
    QTest::newRow("verified participant of his project") << "participant" << true;
    QTest::newRow("unverified participant of his project") << "unverified participant" << false;
    QTest::newRow("he participates in the other's project") << "host" << true;
    QTest::newRow("shares nothing") << "stranger" << false;
}

void TstAccess::presenceScope() {
    QFETCH(QString, relation);
    QFETCH(bool, answered);
    TSession jan(*fApi, demoEmail, QStringLiteral("demo"));
    std::unique_ptr<TSession> watched;
    // Anna already belongs to the demo data, so this case needs neither a new account nor a shared
    // project; a stranger gets an account but no project.
    if (relation == QLatin1String("group")) {
        watched = std::make_unique<TSession>(*fApi, annaEmail, QStringLiteral("demo"));
    } else {
        watched = std::make_unique<TSession>(newUser(*fApi));
        if (relation == QLatin1String("participant") || relation == QLatin1String("unverified participant")) {
            if (relation == QLatin1String("participant"))
                QVERIFY(activate(fServer, watched->email()));
            shareProject(jan, watched->email());
        } else if (relation == QLatin1String("host")) {
            // The roles are swapped here: the watched user owns the project and Jan is its
            // participant.
            shareProject(*watched, demoEmail); // the demo account is verified
        }
    }
    // The contact is added in every case, the stranger's included, so an entry with his address
    // alone must not be enough to learn his presence.
    const QString contact =
        jan.send(QStringLiteral("addcontact"),
                 {{"pnazwisko", "Obserwowany"}, {"pemail", watched->email()}, {"rowid", "0"}})
            .resultValue;
    // The watched user's own request comes just before Jan's, so he counts as present when Jan's
    // ping is answered.
    watched->send(QStringLiteral("ping"));
    const TReply ping = jan.send(QStringLiteral("ping"));
    // Tests whether the contact is listed at all before its code is read, because value() gives 0
    // for a missing key and would blur "not told" with a real code.
    QCOMPARE(ping.status.contains(contact.toLongLong()), answered);
    if (answered)
        QCOMPARE(ping.status.value(contact.toLongLong()), 1);
}

// The tests need an event loop for the network classes but no windows, so the main function
// creates a QCoreApplication only.
QTEST_GUILESS_MAIN(TstAccess)
#include "tst_access.moc"
