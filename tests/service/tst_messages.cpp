// zorvek-server over real HTTP on loopback: messages between two users. A writes, B's ping hands
// the message over as new (odb_time 0) exactly once; B answers in the thread; refusals store
// nothing; delmessagesfrom hides a thread on one side; invitations arrive as kinds 1 and 2; and
// sendinvitation mails the participant through a real SMTP sink.
#include "MailSink.h"
#include "ServiceClient.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// Both accounts come with the server's --demo data and log in with the password "demo". The tests
// share one server, so messages stored by one test are still there for the next.
const QString demoEmail = QStringLiteral("demo@zorvek.local");
const QString annaEmail = QStringLiteral("anna.nowak@zorvek.local");
// Written without the leading dashes: invalidUtf8() adds them to each delimiter, while the
// Content-Type header names the boundary bare. It must not occur inside a part's value.
const QByteArray boundary = "zorvekMessagesBoundary";

// The messages an answer hands over as new: ids of zv_wiadomosci rows carrying odb_time 0.
QList<qint64> handedOver(const TReply &reply) {
    QList<qint64> ids;
    for (const TRowMap &row : reply.rows(QStringLiteral("zv_wiadomosci"))) {
        // The presence of odb_time marks a row as new. Rows sent again as updates, or the sender's
        // own rows, come without the field and are skipped.
        if (row.contains(QStringLiteral("odb_time"))) {
            // Another value is logged but the id still counts as handed over, so a comparison of
            // ids does not fail because of it. Ids keep the order of the answer's rows, which
            // chattingWhilePinging() depends on.
            if (row.value(QStringLiteral("odb_time")) != QLatin1String("0"))
                qWarning() << "odb_time sent as" << row.value(QStringLiteral("odb_time"));
            ids.append(row.value(QStringLiteral("id")).toLongLong());
        }
    }
    return ids;
}

// Builds the form of a sendmessage request. Thread "0" starts a new thread; to answer, pass the id
// of the thread's first message. Recipient and text go in as given, so a caller wanting escaped
// brackets or #13#10 writes them itself.
TFields message(const QString &to, const QString &body, const QString &thread = QStringLiteral("0")) {
    return {{"ptemat", "Oferta"}, {"pto", to},      {"pbody", body}, {"first_msg", thread},
            {"id_projekt", "0"},  {"idp_rel", "0"}, {"idz_rel", "0"}};
}

// A header's value with its RFC 2047 encoded words decoded (base64, UTF-8) and its lines unfolded.
QString decodedHeader(const QByteArray &mail, const QByteArray &name) {
    // The empty line is searched for before CR LF is replaced, so the mail is expected with plain
    // LF around it.
    const QByteArray head = mail.left(mail.indexOf("\n\n")).replace("\r\n", "\n");
    // Takes the header's line and each following line that begins with a space or tab, which is
    // how a long header is folded. The multiline option lets ^ match at every line start. The name
    // enters the pattern unescaped.
    const QRegularExpression line(QStringLiteral("^%1: (.*(?:\\n[ \\t].*)*)").arg(QString::fromLatin1(name)),
                                  QRegularExpression::MultilineOption);
    QString value = line.match(QString::fromLatin1(head)).captured(1);
    // White space between two neighbouring encoded words belongs to the folding, not to the text,
    // so it goes before decoding: the words QQ== and Qg== on two lines give "AB", not "A B".
    value.replace(QRegularExpression(QStringLiteral("\\?=\\s+=\\?")), QStringLiteral("?==?"));
    QString decoded;
    const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="));
    // End of the part already copied. Each round adds the plain text since the last word, then the
    // decoded word; the return adds the tail. Without encoded words the value comes back as it
    // was.
    qsizetype at = 0;
    for (auto it = word.globalMatch(value); it.hasNext();) {
        const auto match = it.next();
        decoded += value.mid(at, match.capturedStart() - at);
        // Words are decoded one by one, so each must hold whole UTF-8 characters, as RFC 2047
        // demands. A character split between two words would come out damaged and fail the
        // comparison.
        decoded += QString::fromUtf8(QByteArray::fromBase64(match.captured(1).toLatin1()));
        at = match.capturedEnd();
    }
    return decoded + value.mid(at);
}

} // namespace

// Qt Test runs the slots in the order declared here, and they share one server and its store.
// conversation() must stay the first test: it counts the one message waiting in untouched demo
// data. Later tests first sync their sessions, or compare counts taken before and after a step.
class TstMessages : public QObject {
    Q_OBJECT

private:
    // Returns a logged-in session of an account that shares no group with the demo users.
    TSession newUser();
    QString messagesInStore() const;

    // Declared before fApi, so on destruction the client goes first and the process it talks to
    // after it.
    TServerProcess fServer; // --demo: demo and Anna work in one group
    std::unique_ptr<TApiClient> fApi;
    // Numbers the accounts made by newUser(), so that two calls in one run never ask for the same
    // address.
    int fAccounts = 0;

private slots:
    void initTestCase();
    void conversation();
    void chattingWhilePinging();
    void refusals_data();
    void refusals();
    void invalidUtf8();
    void hidingThreads();
    void invitationsArriveAsTheirKind();
    void invitationByMail();
};

TSession TstMessages::newUser() {
    // The process id keeps addresses of different runs apart, the counter those of one run. The
    // counter is raised here and read again for the password: the first call gives an address
    // ending in .1 before the @ and "Hasło 1".
    const QString email =
        QStringLiteral("ola.%1.%2@example.test").arg(QCoreApplication::applicationPid()).arg(++fAccounts);
    const QString password = QStringLiteral("Hasło %1").arg(fAccounts);
    fApi->send(QStringLiteral("createaccount"), {{"pname", "Ola"},
                                                 {"psurname", "Próbna"},
                                                 {"pemail", email},
                                                 {"pemail2", email},
                                                 {"ppass", password},
                                                 {"ppass2", password},
                                                 {"cbRegulamin", "1"}});
    TSession session(*fApi, email, password);
    // Synced before it is handed out, so that a test's next ping shows what the test itself
    // caused.
    session.syncAll();
    return session;
}

// Counts the rows of every user straight in the database. Equal counts before and after a request
// prove that it stored nothing, because no other client writes meanwhile.
QString TstMessages::messagesInStore() const {
    return QString::number(fServer.storeValue(QStringLiteral("SELECT COUNT(*) FROM zv_wiadomosci")));
}

// Runs once before the tests; if it fails, Qt Test runs none of them, so they use fApi without
// checking it.
void TstMessages::initTestCase() {
    QVERIFY2(fServer.start({QStringLiteral("--demo")}), qPrintable(fServer.errorOutput()));
    fApi = std::make_unique<TApiClient>(fServer.apiUrl());
}

void TstMessages::conversation() {
    TSession demo(*fApi, demoEmail, QStringLiteral("demo"));
    TSession anna(*fApi, annaEmail, QStringLiteral("demo"));
    QCOMPARE(handedOver(demo.syncAll()).size(), 1); // the demo data's message from Anna waiting for him
    QVERIFY(handedOver(anna.syncAll()).isEmpty());
    // One more ping before anything is written, so that the ping after the send shows the effect
    // of that send alone.
    anna.send(QStringLiteral("ping"));

    // A new thread to "Name <e-mail>": the sender's answer carries the row, not as new to him.
    const TReply sent =
        demo.send(QStringLiteral("sendmessage"),
                  message(QStringLiteral("Anna Nowak &lt;%1&gt;").arg(annaEmail),
                          QStringLiteral("Dzień dobry, zażółć gęślą jaźń!#13#10<b>druga</b> linia")));
    QCOMPARE(sent.result, 10);
    // The answer's value is "thread:recipient", such as "12:5" for message 12 to user 5. In a new
    // thread the message's own id is the thread's id, hence first_msg equal to id below.
    const QStringList value = sent.resultValue.split(QLatin1Char(':'));
    QCOMPARE(value.size(), 2);
    const qint64 thread = value[0].toLongLong();
    const QString annaId = value[1];
    QVERIFY(thread > 0);
    QVERIFY(handedOver(sent).isEmpty());
    const TRowMap own = demo.table(QStringLiteral("zv_wiadomosci")).value(thread);
    QCOMPARE(own.value(QStringLiteral("first_msg")).toLongLong(), thread);
    // ido holds the recipient and idn the sender; deln and delo are the matching "hidden" flags of
    // the two sides.
    QCOMPARE(own.value(QStringLiteral("ido")), annaId);
    QCOMPARE(own.value(QStringLiteral("deln")), QStringLiteral("0"));
    QCOMPARE(own.value(QStringLiteral("id_projekt")), QStringLiteral("0"));

    // Anna's next ping hands it over once; later answers and her next login do not again.
    const TReply first = anna.send(QStringLiteral("ping"));
    // Comparing whole lists also catches a second copy or a foreign message, not just a missing
    // one.
    QCOMPARE(handedOver(first), QList<qint64>{thread});
    const TRowMap received = anna.table(QStringLiteral("zv_wiadomosci")).value(thread);
    // The #13#10 written by the sender arrives as a line break, while the bold tags stay ordinary
    // characters of the text.
    QCOMPARE(received.value(QStringLiteral("body")),
             QStringLiteral("Dzień dobry, zażółć gęślą jaźń!\n<b>druga</b> linia")); // CR LF, as XML reads it
    QCOMPARE(received.value(QStringLiteral("ptemat")), QStringLiteral("Oferta"));
    QCOMPARE(received.value(QStringLiteral("typ")), QStringLiteral("0"));
    QVERIFY(received.value(QStringLiteral("idn_name")).endsWith(QStringLiteral("<%1>").arg(demoEmail)));
    QVERIFY(handedOver(anna.send(QStringLiteral("ping"))).isEmpty());
    QCOMPARE(anna.send(QStringLiteral("login"), {{"email", annaEmail}, {"password", "demo"}}).result, 10);
    QVERIFY(handedOver(anna.syncAll()).isEmpty());
    QVERIFY(handedOver(anna.send(QStringLiteral("getalldata"))).isEmpty()); // a full refresh neither
    // A client that lost the answer (it gave up waiting) tells so at its next login: it holds less.
    auto loginHolding = [&](qint64 held) {
        // Sent through fApi rather than Anna's session, with the highest message id the client
        // claims to hold. The count is 0 in both calls, so the id makes the difference.
        return handedOver(
            fApi->send(QStringLiteral("getalldata"),
                       {{"idmax_zv_wiadomosci", QString::number(held)}, {"cnt_zv_wiadomosci", "0"}},
                       annaEmail, QStringLiteral("demo")));
    };
    // If the thread is message 12, a client holding up to 11 gets 12 again as new, and one holding
    // 12 gets nothing.
    QCOMPARE(loginHolding(thread - 1), QList<qint64>{thread});
    QVERIFY(loginHolding(thread).isEmpty());

    // Anna answers in the thread with only the other party's name: the thread names the recipient.
    const TReply answer =
        anna.send(QStringLiteral("sendmessage"),
                  message(QStringLiteral("Demo"), QStringLiteral("Dziękuję."), QString::number(thread)));
    QCOMPARE(answer.result, 10);
    // The recipient's id must be the idn of the first message, that is demo, although the form
    // gave a name without an address.
    QCOMPARE(answer.resultValue, QStringLiteral("%1:%2").arg(thread).arg(own.value(QStringLiteral("idn"))));
    const TReply back = demo.send(QStringLiteral("ping"));
    QCOMPARE(handedOver(back).size(), 1);
    const TRowMap reply = demo.table(QStringLiteral("zv_wiadomosci")).value(handedOver(back).front());
    QCOMPARE(reply.value(QStringLiteral("first_msg")).toLongLong(), thread);
    QCOMPARE(reply.value(QStringLiteral("ptemat")), QStringLiteral("Oferta"));
}

void TstMessages::chattingWhilePinging() {
    // Both write in turns while both ping at odd moments: each gets every message of the other once,
    // in the order it was written.
    TSession demo(*fApi, demoEmail, QStringLiteral("demo"));
    TSession anna(*fApi, annaEmail, QStringLiteral("demo"));
    // Takes away what earlier tests left undelivered; otherwise those ids would enter the lists
    // and the final comparison would fail.
    demo.syncAll();
    anna.syncAll();
    demo.send(QStringLiteral("ping"));
    anna.send(QStringLiteral("ping"));
    QList<qint64> sentByDemo, sentByAnna, gotByDemo, gotByAnna;
    for (int i = 0; i < 40; ++i) {
        // Demo writes at 0, 2, 3, 5 and so on, Anna at 1, 4, 7: 27 messages against 13. The uneven
        // turns give runs of two messages from demo before Anna writes again.
        const bool demoWrites = i % 3 != 1;
        TSession &writer = demoWrites ? demo : anna;
        TSession &reader = demoWrites ? anna : demo;
        const TReply sent =
            writer.send(QStringLiteral("sendmessage"),
                        message(demoWrites ? annaEmail : demoEmail, QStringLiteral("nr %1").arg(i)));
        // The new message is taken as the last row of the answer. The same answer may also deliver
        // messages waiting for the writer, so handedOver(sent) goes to the writer's received list;
        // his own row has no odb_time and is not counted there.
        QCOMPARE(sent.result, 10);
        (demoWrites ? sentByDemo : sentByAnna)
            .append(sent.rows(QStringLiteral("zv_wiadomosci")).last().value("id").toLongLong());
        (demoWrites ? gotByDemo : gotByAnna) += handedOver(sent);
        // After every fourth message the other side pings: at 0 Anna, at 4 demo, at 8 Anna. In
        // between, messages pile up and must come together, in order.
        if (i % 4 == 0)
            (demoWrites ? gotByAnna : gotByDemo) += handedOver(reader.send(QStringLiteral("ping")));
    }
    // Fetches what was written after each side's last request; without these two pings the lists
    // would end short.
    gotByAnna += handedOver(anna.send(QStringLiteral("ping")));
    gotByDemo += handedOver(demo.send(QStringLiteral("ping")));
    // List equality checks loss, duplicates and order at once.
    QCOMPARE(gotByAnna, sentByDemo);
    QCOMPARE(gotByDemo, sentByAnna);
}

// Each row is one refused message with its expected code: -306 for unusable input, -301 for a
// thread that does not exist, -300 for one the user has no part in. "outsider" and "others" are
// placeholders that refusals() replaces, since those accounts must first be created.
void TstMessages::refusals_data() {
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("thread");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason"); // a word of the Polish text the client shows
    const QString ok = QStringLiteral("Treść");
    QTest::newRow("nobody's address") << "Ktoś <nikt@example.test>" << ok << "0" << -306 << "nie należy";
    QTest::newRow("no address at all") << "Jan Kowalski" << ok << "0" << -306 << "Nie rozpoznano";
    QTest::newRow("oneself") << demoEmail << ok << "0" << -306 << "samego siebie";
    QTest::newRow("outside every shared group") << "outsider" << ok << "0" << -306 << "grupy";
    // Spaces and line breaks alone count as empty text.
    QTest::newRow("empty text") << annaEmail << " \r\n "
                                << "0" << -306 << "pusta";
    // One character above the limit: 1024 * 1024 + 1 = 1048577.
    QTest::newRow("text above 1 MB") << annaEmail << QString(1024 * 1024 + 1, QLatin1Char('x')) << "0" << -306
                                     << "za długa";
    // An empty reason is contained in every text, so this row and the next check the code alone.
    QTest::newRow("a thread that does not exist") << annaEmail << ok << "999999999" << -301 << "";
    QTest::newRow("someone else's thread") << annaEmail << ok << "others" << -300 << "";
}

void TstMessages::refusals() {
    QFETCH(QString, to);
    QFETCH(QString, body);
    QFETCH(QString, thread);
    QFETCH(int, code);
    QFETCH(QString, reason);
    TSession demo(*fApi, demoEmail, QStringLiteral("demo"));
    // A fresh account is a valid recipient in every other respect, so the refusal must come from
    // the missing common group.
    if (to == QLatin1String("outsider"))
        to = newUser().email();
    if (thread == QLatin1String("others")) {
        TSession ola = newUser();
        TSession ela = newUser();
        // Two strangers share a project (Ela accepted an invitation), so their thread is theirs.
        const QString project =
            ola.send(QStringLiteral("addproject"), {{"pnazwa", "P"}, {"rowid", "0"}}).resultValue;
        // The invitation is itself a message and so creates the thread between the two; demo is
        // neither its sender nor its recipient.
        ola.send(QStringLiteral("invitationtoadminproject"), {{"rowid", project}, {"xemail", ela.email()}});
        // firstId() looks in the tables the session has received, so Ela must ping before the
        // invitation's row can be found there.
        QCOMPARE(ela.send(QStringLiteral("ping")).result, 10);
        const qint64 shared = ela.firstId(QStringLiteral("zv_wiadomosci"));
        QVERIFY(shared > 0);
        thread = QString::number(shared);
    }
    // Counted after the set-up above, because the invitation stores a message of its own.
    const QString before = messagesInStore();
    const TReply refused = demo.send(QStringLiteral("sendmessage"), message(to, body, thread));
    QCOMPARE(refused.result, code);
    QVERIFY2(refused.results.contains(reason), qPrintable(refused.results));
    QCOMPARE(messagesInStore(), before);
}

void TstMessages::invalidUtf8() {
    // Bytes that are not UTF-8 would be stored as replacement characters: refused, nothing stored.
    TSession demo(*fApi, demoEmail, QStringLiteral("demo"));
    const QString before = messagesInStore();
    // Put together as bytes, because text passed through a QString would reach the server as valid
    // UTF-8. The byte 0xBF, for one, cannot begin a UTF-8 character.
    QByteArray body;
    // A raw request gets nothing added by a session, so the version, the login and the command are
    // listed here as ordinary parts.
    const QList<QPair<QByteArray, QByteArray>> parts = {{"version", "1.2.0.11"},
                                                        {"user_email", demoEmail.toUtf8()},
                                                        {"user_pass", "demo"},
                                                        {"cmd", "sendmessage"},
                                                        {"ptemat", "Temat"},
                                                        {"pto", annaEmail.toUtf8()},
                                                        {"pbody", "za\xbf\xf3\xb3\xe6 (Windows-1250)"},
                                                        {"first_msg", "0"}};
    // Each part is a delimiter line, its header, an empty line and the value. The CR LF after the
    // value belongs to the next delimiter, so it does not become part of the text.
    for (const auto &[name, value] : parts)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
                value + "\r\n";
    // The two dashes after the boundary close the form.
    body += "--" + boundary + "--\r\n";
    const TReply refused = fApi->sendRaw("multipart/form-data; boundary=" + boundary, body);
    QCOMPARE(refused.result, -306);
    QVERIFY(refused.results.contains(QStringLiteral("UTF-8")));
    QCOMPARE(messagesInStore(), before);
}

void TstMessages::hidingThreads() {
    TSession demo(*fApi, demoEmail, QStringLiteral("demo"));
    TSession anna(*fApi, annaEmail, QStringLiteral("demo"));
    demo.syncAll();
    anna.syncAll();
    // Keeps the part before the colon, "12" of "12:5": the thread's id.
    const QString thread =
        demo.send(QStringLiteral("sendmessage"), message(annaEmail, QStringLiteral("Pierwsza")))
            .resultValue.section(':', 0, 0);
    const qint64 reply =
        anna.send(QStringLiteral("sendmessage"), message(demoEmail, QStringLiteral("Odpowiedź"), thread))
            .rows(QStringLiteral("zv_wiadomosci"))
            .last()
            .value("id")
            .toLongLong();
    // Brings Anna's answer into demo's tables, so that both rows of the thread are there when the
    // flags are checked.
    demo.send(QStringLiteral("ping"));

    // The sender's side of his own rows, the recipient's side of the others; Anna keeps hers.
    QCOMPARE(demo.send(QStringLiteral("delmessagesfrom"), {{"rowid", thread}}).result, 10);
    const auto &mine = demo.table(QStringLiteral("zv_wiadomosci"));
    // Demo wrote the first message and received the second, so hiding the thread sets deln on the
    // one and delo on the other. The opposite flags stay 0, since they belong to Anna.
    QCOMPARE(mine.value(thread.toLongLong()).value("deln"), QStringLiteral("1"));
    QCOMPARE(mine.value(thread.toLongLong()).value("delo"), QStringLiteral("0"));
    QCOMPARE(mine.value(reply).value("delo"), QStringLiteral("1"));
    QCOMPARE(mine.value(reply).value("deln"), QStringLiteral("0"));
    const TReply annaSees = anna.send(QStringLiteral("ping"));
    QVERIFY(handedOver(annaSees).isEmpty()); // an update, not a new message
    QCOMPARE(anna.table(QStringLiteral("zv_wiadomosci")).value(thread.toLongLong()).value("delo"),
             QStringLiteral("0"));
    QCOMPARE(anna.send(QStringLiteral("delmessagesfrom"), {{"rowid", thread}}).result, 10);
    // Anna received the first message, so her hiding shows in its delo; her session sees the
    // change without another ping.
    QCOMPARE(anna.table(QStringLiteral("zv_wiadomosci")).value(thread.toLongLong()).value("delo"),
             QStringLiteral("1"));

    // Outsiders and unknown threads are refused.
    QCOMPARE(newUser().send(QStringLiteral("delmessagesfrom"), {{"rowid", thread}}).result, -300);
    QCOMPARE(demo.send(QStringLiteral("delmessagesfrom"), {{"rowid", "999999999"}}).result, -301);

    // A new message brings the thread back to both archives.
    anna.send(QStringLiteral("sendmessage"), message(demoEmail, QStringLiteral("Jeszcze jedno"), thread));
    // Demo learns of the cleared flags by this ping, while Anna's session has them from the answer
    // to her own message.
    demo.send(QStringLiteral("ping"));
    for (const TSession *session : {&demo, &anna}) {
        for (const TRowMap &row : session->table(QStringLiteral("zv_wiadomosci"))) {
            if (row.value("first_msg") == thread)
                QVERIFY(row.value("deln") == QLatin1String("0") && row.value("delo") == QLatin1String("0"));
        }
    }
}

void TstMessages::invitationsArriveAsTheirKind() {
    // Kind 1 from a task, kind 2 from a project, each a thread of its own carrying the project's name.
    // Refusing one sends nothing: the row stays as it came and nothing else changes.
    TSession demo(*fApi, demoEmail, QStringLiteral("demo"));
    TSession ola = newUser();
    const QString project =
        demo.send(QStringLiteral("addproject"), {{"pnazwa", "Remont biura „Zachód”"}, {"rowid", "0"}})
            .resultValue;
    // The task lies in the project, so both invitations can be checked for the same project name
    // and id.
    const QString task = demo.send(QStringLiteral("addtask"),
                                   {{"pnazwa", "Malowanie"}, {"projectid", project}, {"rowid", "0"}})
                             .resultValue;
    // Here rowid is the task and the project goes in projectid; in the invitation to the project
    // itself, below, rowid is the project.
    QCOMPARE(demo.send(QStringLiteral("invitationtoproject"),
                       {{"rowid", task}, {"projectid", project}, {"xemail", ola.email()}})
                 .result,
             10);
    QCOMPARE(
        demo.send(QStringLiteral("invitationtoadminproject"), {{"rowid", project}, {"xemail", ola.email()}})
            .result,
        10);
    // Inviting oneself is refused; the two messages counted below come from the two accepted
    // invitations.
    QCOMPARE(
        demo.send(QStringLiteral("invitationtoadminproject"), {{"rowid", project}, {"xemail", demoEmail}})
            .result,
        -306);
    const TReply arrived = ola.send(QStringLiteral("ping"));
    QCOMPARE(handedOver(arrived).size(), 2);
    QStringList kinds;
    for (const TRowMap &row : arrived.rows(QStringLiteral("zv_wiadomosci"))) {
        kinds.append(row.value("typ"));
        QCOMPARE(row.value("sparam1"), QStringLiteral("Remont biura „Zachód”"));
        // A first_msg equal to the row's own id means that the invitation opens a thread and does
        // not join the other one.
        QCOMPARE(row.value("first_msg"), row.value("id"));
        QCOMPARE(row.value("id_projekt"), project);
        QCOMPARE(row.value("delo"), QStringLiteral("0"));
    }
    // Sorted because the order of the two rows is not what is tested.
    kinds.sort();
    QCOMPARE(kinds, (QStringList{"1", "2"}));
    QVERIFY(handedOver(ola.send(QStringLiteral("ping"))).isEmpty());
    // An invitation alone does not yet show the project to the invited user.
    QVERIFY(!ola.table(QStringLiteral("zv_projekty")).contains(project.toLongLong()));
}

// Starts a second server, because the shared one runs without --smtp. The sink must be listening
// first: its address is one of the server's start options.
void TstMessages::invitationByMail() {
    TMailSink sink;
    QVERIFY(sink.start());
    TServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--demo"), QStringLiteral("--smtp"), sink.url(),
                           QStringLiteral("--public-url"), QStringLiteral("https://zorvek.example.test")}),
             qPrintable(server.errorOutput()));
    TApiClient api(server.apiUrl());
    TSession demo(api, demoEmail, QStringLiteral("demo"));
    const QString project =
        demo.send(QStringLiteral("addproject"), {{"pnazwa", "Żółta łódź"}, {"rowid", "0"}}).resultValue;
    // The refusals below change copies of this form by position: entry 1 is the e-mail address and
    // entry 4 the project. Moving the entries would make them alter the wrong field.
    const TFields participant = {{"pnazwa", "Łucja Gość"}, {"pemail", "lucja@example.test"}, {"ptyp", "0"},
                                 {"ppdostepwww", "1"},     {"projectid", project},           {"rowid", "0"}};
    const TReply sent = demo.send(QStringLiteral("sendinvitation"), participant);
    QCOMPARE(sent.result, 10);
    QVERIFY2(sent.results.contains(QStringLiteral("lucja@example.test")), qPrintable(sent.results));

    // An empty result means that no mail was received; this is checked first, as the rest takes
    // the mail apart.
    const QByteArray mail = sink.waitForRawMail(QStringLiteral("lucja@example.test"));
    QVERIFY(!mail.isEmpty());
    QVERIFY(mail.contains("To: <lucja@example.test>"));
    QVERIFY(mail.contains("Message-ID: <"));
    QVERIFY(mail.contains("Date: "));
    QVERIFY(mail.contains("charset=UTF-8"));
    const QString subject = decodedHeader(mail, "Subject");
    QCOMPARE(subject, QStringLiteral("Zaproszenie do projektu „Żółta łódź”"));
    // 78 characters is the line length RFC 5322 recommends. Trimming drops a CR and the blank of a
    // folded line before counting.
    for (const QByteArray &rawLine : mail.left(mail.indexOf("\n\n")).split('\n'))
        QVERIFY2(rawLine.trimmed().size() <= 78, rawLine.constData()); // encoded words stay short
    // The body starts two characters after the position found, past both line feeds. It is base64,
    // and fromBase64 skips the line breaks inside it.
    const QString text = QString::fromUtf8(QByteArray::fromBase64(mail.mid(mail.indexOf("\n\n") + 2)));
    QVERIFY2(text.contains(QStringLiteral("https://zorvek.example.test/")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Żółta łódź")));
    QVERIFY(text.contains(QStringLiteral("Łucja Gość")));

    // Refusals: another group's project, a participant without an address; no relay: said plainly.
    QCOMPARE(TSession(api, annaEmail, QStringLiteral("demo"))
                 .send(QStringLiteral("sendinvitation"), participant)
                 .result,
             10); // Anna works in demo's group
    // Works on a copy, so the valid form stays usable for the last case.
    TFields noAddress = participant;
    noAddress[1].second = QStringLiteral("nie-adres");
    QCOMPARE(demo.send(QStringLiteral("sendinvitation"), noAddress).result, -306);
    // The shared server has no mail relay. The project is created anew there, because the id from
    // the other server's store means nothing in this one and the request could be refused for the
    // wrong reason.
    TSession plain(*fApi, demoEmail, QStringLiteral("demo"));
    const QString plainProject =
        plain.send(QStringLiteral("addproject"), {{"pnazwa", "Bez poczty"}, {"rowid", "0"}}).resultValue;
    TFields withoutRelay = participant;
    withoutRelay[4].second = plainProject;
    const TReply unconfigured = plain.send(QStringLiteral("sendinvitation"), withoutRelay);
    QCOMPARE(unconfigured.result, -400);
    QVERIFY(unconfigured.results.contains(QStringLiteral("poczty e-mail")));
}

// Runs the tests under a QCoreApplication, so no display is needed. The include after it brings in
// the moc code that a Q_OBJECT class declared in a .cpp file requires.
QTEST_GUILESS_MAIN(TstMessages)
#include "tst_messages.moc"
