// The message exchange without windows, against a local database of the session's shape: display
// names, the page and the escaping of message texts, the send parameters and answer, the analysis
// that turns arrived messages into deliveries or notification rows, and answering a notification.
#include "db/QamDatabases.h"
#include "messaging/MessageExchange.h"
#include "util/QamInlineUtils.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The text helpers are checked by comparing their results with table rows, while the analysis and
// answering tests work through SQL. For those, init builds an empty database file, Message inserts
// arrived rows, and the call under test reads them; the assertions then look at what
// TRecordingSink kept, at odb_time and at the rows of zv_powiadomienia. An odb_time of 0 means the
// message is still new, and the time passed to the call appears there once it is taken in. The id
// 7 must match the default recipient in Message and the literal idu in the inserted notifications.
const QString User = QStringLiteral("7");

// Records what the analysis hands over; open conversations are given by their keys.
class TRecordingSink : public TConversationSink {
public:
    QList<TConversationKey> Open;
    QStringList Delivered; // message ids
    QStringList Notified;  // titles
    // The result steers the analysis: in the analysis test the accepted messages get their
    // odb_time set, and the refused ones keep 0. An id is recorded only on acceptance, so a
    // refused message leaves no trace in Delivered.
    bool DeliverToConversation(const TArrivedMessage &message) override {
        // Only a negative result means that no open key matches, so 0 counts as a match.
        if (FindConversation(Open, message.Key) < 0)
            return false;
        Delivered << message.Id;
        return true;
    }
    // The description is dropped here; tests that need it read the popis column instead.
    void NotificationAdded(const QString &title, const QString &) override { Notified << title; }
};

} // namespace

// Qt Test runs the private slots, using a slot with the _data suffix to fill the rows of the test
// it is named after. init and cleanup run around each row as well as each plain test, so no row
// sees the data of another.
class TestMessageExchange : public QObject {
    Q_OBJECT

    QTemporaryDir fDir;
    // Declared after fDir and so destroyed before it: the database is closed before the directory
    // holding its file is removed.
    std::unique_ptr<TQamDatabase> fDb;
    // The directory lasts for the whole run, so each database needs its own file name. A reused
    // name would open the earlier file, where the tables already exist.
    int fFile = 0;

    // A message row: id, typ, sender id and name, thread, project, subject, body.
    void Message(int id, int typ, int idn, const QString &idnName, int firstMsg, int project = 0,
                 const QString &subject = QString(), const QString &body = QStringLiteral("treść"),
                 int ido = 7, const QString &sparam1 = QString()) {
        // Quotes a text as an SQL literal, so that names containing quotes or other special
        // characters can be inserted.
        const auto q = [this](const QString &text) { return u'\'' + fDb->AddSlashes(text) + u'\''; };
        // add_time is 1000 plus the id, which lets a test tell from the time which message a
        // notification came from: 1003 points to message 3. The texts must not contain markers
        // such as %1, because the later arg calls would replace them.
        fDb->ExecSQL(
            QStringLiteral("INSERT INTO zv_wiadomosci (id, typ, idn, idn_name, ido, ido_name, first_msg, "
                           "id_projekt, id_projekt_rel, id_projekt_rel_zd, ptemat, body, add_time, "
                           "odb_time, deln, delo, sparam1) VALUES (%1, %2, %3, %4, %5, %6, %7, %8, 0, 0, "
                           "%9, %10, %11, 0, 0, 0, %12)")
                .arg(id)
                .arg(typ)
                .arg(idn)
                .arg(q(idnName))
                .arg(ido)
                .arg(q(QStringLiteral("Ja &lt;ja@zorvek.local&gt;")))
                .arg(firstMsg)
                .arg(project)
                .arg(q(subject), q(body))
                .arg(1000 + id)
                .arg(q(sparam1)));
    }
    QString Value(const QString &sql) { return fDb->GetValue(sql, QStringLiteral("-")); }

private slots:
    void init() {
        fDb = std::make_unique<TQamDatabase>(QStringLiteral("sqlite"), QString(), QString(), QString(),
                                             fDir.filePath(QStringLiteral("s%1.db").arg(++fFile)));
        fDb->ExecSQL(QStringLiteral("CREATE TABLE zv_wiadomosci (id INTEGER PRIMARY KEY, typ int, idn int, "
                                    "idn_name varchar(250), ido int, "
                                    "ido_name varchar(250), first_msg int, id_projekt int, id_projekt_rel "
                                    "int, id_projekt_rel_zd int, "
                                    "ptemat varchar(250), body text, add_time int, odb_time int, deln int, "
                                    "delo int, sparam1 varchar(250))"));
        // Ids count from 1 in the new file, and the answering tests rely on this when they address
        // their single inserted row as notification "1".
        fDb->ExecSQL(QStringLiteral(
            "CREATE TABLE zv_powiadomienia (id INTEGER PRIMARY KEY AUTOINCREMENT, add_time "
            "int, idu int, pnazwa varchar(250), popis text, ptyp int, param1 int, param2 int)"));
    }
    void cleanup() { fDb.reset(); }

    void genName_data() {
        QTest::addColumn<QStringList>("parts"); // firm, first name, surname, e-mail
        QTest::addColumn<bool>("withEmail");
        QTest::addColumn<QString>("expected");
        // The firm replaces both personal names, and its surrounding spaces are trimmed before the
        // address is added.
        QTest::newRow("firm wins") << QStringList{" Kervalo ", "Jan", "Kowalski", "jan@x.pl"} << true
                                   << "Kervalo <jan@x.pl>";
        QTest::newRow("names trimmed")
            << QStringList{"  ", " Łucja ", " Żak ", "l@x.pl"} << false << "Łucja Żak";
        // An empty address adds no angle brackets even when the address is asked for, and the
        // missing first name leaves no leading space.
        QTest::newRow("surname only") << QStringList{"", "", "Nowak", ""} << true << "Nowak";
        // The space before the bracket belongs to the address part, so it stays when the name is
        // empty.
        QTest::newRow("nothing but the address") << QStringList{"", "", "", "a@b.pl"} << true << " <a@b.pl>";
    }
    void genName() {
        QFETCH(QStringList, parts);
        QFETCH(bool, withEmail);
        QTEST(GenName(parts[0], parts[1], parts[2], parts[3], withEmail), "expected");
    }

    // Message texts come from other users: whatever they hold is shown as text.
    void messageTextEscaped_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::newRow("script") << "<script>alert(1)</script>"
                                << "&lt;script&gt;alert(1)&lt;/script&gt;";
        QTest::newRow("remote image") << "<img src=http://127.0.0.1:9/x.png>"
                                      << "&lt;img src=http://127.0.0.1:9/x.png&gt;";
        QTest::newRow("closing div") << "</div></p>koniec"
                                     << "&lt;/div&gt;&lt;/p&gt;koniec";
        QTest::newRow("quotes") << "\"a\" 'b'"
                                << "&quot;a&quot; &#39;b&#39;";
        // The input is plain text, so an ampersand is escaped even where it already looks like an
        // entity. "&lt;" must become "&amp;lt;" for the reader to see the characters that were
        // typed.
        QTest::newRow("entity stays text") << "&amp; &lt;"
                                           << "&amp;amp; &amp;lt;";
        QTest::newRow("Polish letters") << "Zażółć gęślą jaźń"
                                        << "Zażółć gęślą jaźń";
        // A carriage return followed by a line feed gives one break, not two, and either character
        // alone also gives one.
        QTest::newRow("line breaks") << "a\r\nb\nc\rd"
                                     << "a<BR />b<BR />c<BR />d";
    }
    void messageTextEscaped() {
        QFETCH(QString, text);
        QTEST(MessageTextHtml(text), "html");
        // The two texts are passed differently: the date goes in raw and comes out escaped, while
        // the message text is already HTML from MessageTextHtml. The first argument 1 selects the
        // class new1.
        const QString fragment = MessageFragment(1, QStringLiteral("dziś <b>"), MessageTextHtml(text));
        QVERIFY(fragment.startsWith(
            QStringLiteral("<div class=\"new1\"><div class=\"date\">dziś &lt;b&gt;</div><p>")));
        QVERIFY(fragment.endsWith(QLatin1String("</p></div><img class=\"sep\"/>")));
    }

    // A white page gets darker message boxes, any other page lighter ones; the page has its 19 lines.
    void pageColours() {
        const QStringList white = ConversationPageLines(0xFFFFFF, 0x000000);
        // The assertions below pick lines by position, so a line added to or removed from the page
        // shifts the indexes as well as the count.
        QCOMPARE(white.size(), 19);
        QCOMPARE(white[1], QStringLiteral("body {background:#ffffff;}"));
        // Each channel of the white page, 255, drops by 10 for the box (245, f5) and by 20 for its
        // border (235, eb). The new0 box drops by 30 and 40, giving e1 and d7.
        QCOMPARE(white[10], QStringLiteral(".new1 {background:#f5f5f5;border:1px solid #ebebeb;} "));
        QCOMPARE(white[13], QStringLiteral(".new0 {background:#e1e1e1;border:1px solid #d7d7d7;} "));
        QCOMPARE(white.last(), QStringLiteral("</body></html>"));
        // The number holds blue in the high byte and red in the low one, so 0x302010 is red 10,
        // green 20, blue 30 in hex. Adding 10 to each channel gives #1a2a3a, and adding 20 gives
        // the border #243444.
        const QStringList dark = ConversationPageLines(0x302010, 0xEEEEEE);
        QCOMPARE(dark[10], QStringLiteral(".new1 {background:#1a2a3a;border:1px solid #243444;} "));
        QVERIFY(dark[2].contains(QLatin1String("color:#eeeeee;")));
    }

    void sendParameters() {
        // Only the pair of carriage return and line feed is written as #13#10; the lone line feed
        // before "trzy" stays as it is. The subject ends in "#102" because its own digit 2 follows
        // the code #10.
        QCOMPARE(SendMessageParams(QStringLiteral("Anna <a@x.pl>"), QStringLiteral("raz\r\ndwa\ntrzy"),
                                   QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("Temat\r\n2"),
                                   QStringLiteral("6"), QStringLiteral("9")),
                 (QStringList{"ptemat=Temat#13#102", "pto=Anna <a@x.pl>", "pbody=raz#13#10dwa\ntrzy",
                              "first_msg=0", "id_projekt=5", "idp_rel=6", "idz_rel=9"}));
    }

    void sendAnswer_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("thread");
        QTest::addColumn<QString>("user");
        QTest::newRow("thread and user") << "12:3"
                                         << "12"
                                         << "3";
        // Without a colon the number is not taken as a thread: both parts fall back to "0", just
        // as for an empty answer.
        QTest::newRow("no colon") << "12"
                                  << "0"
                                  << "0";
        QTest::newRow("empty") << ""
                               << "0"
                               << "0";
        // Everything after the first colon belongs to the user part, further colons included.
        QTest::newRow("first colon splits") << "12:3:4"
                                            << "12"
                                            << "3:4";
    }
    void sendAnswer() {
        QFETCH(QString, value);
        const TSendAnswer answer = SplitSendAnswer(value);
        QTEST(answer.ThreadId, "thread");
        QTEST(answer.UserId, "user");
    }

    // Which arrived messages go to an open conversation and which become notifications.
    void analysis() {
        const QString anna = QStringLiteral("Anna Nowak &lt;anna@zorvek.local&gt;");
        // With first_msg 0 the message's own id serves as the thread, so this one matches the open
        // thread 1.
        Message(1, 0, 3, anna, 0, 0, QStringLiteral("  Pierwszy  "));  // a thread's first, first_msg "0"
        Message(2, 0, 3, anna, 1);                                     // the same thread, open below
        Message(3, 0, 3, anna, 30, 0, QString(), QStringLiteral("x")); // another thread: notification
        Message(4, 0, 3, anna, 30);                                    // its second message: no second one
        // The thread is 1 again, but the project is part of the key, so 8 does not match the open
        // conversation in project 0.
        Message(5, 0, 3, anna, 1, 8);                                  // another project: notification
        Message(6, 0, 3, anna, 60, 0, QString(), QString(), 99);       // for another user: untouched
        TRecordingSink sink;
        // The key holds the other party, the project and the thread, in that order.
        sink.Open = {{QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("1")}};
        AnalyseArrivedMessages(*fDb, User, 5000, sink);

        QCOMPARE(sink.Delivered, (QStringList{"1", "2"}));
        // Messages that only led to a notification keep odb_time 0, and so do those for another
        // user; they are taken in later, when the notification is answered.
        QCOMPARE(Value(QStringLiteral("SELECT group_concat(id) FROM zv_wiadomosci WHERE odb_time=5000")),
                 QStringLiteral("1,2"));
        QCOMPARE(sink.Notified, (QStringList{"Nowa wiadomość", "Nowa wiadomość"}));
        // param1 is the thread and param2 the message that caused the row. Thread 30 is listed
        // with message 3 and its time 1003, because message 4 found a row already there.
        QCOMPARE(Value(QStringLiteral(
                     "SELECT group_concat(param1 || ':' || param2 || ':' || ptyp || ':' || idu || "
                     "':' || add_time, ' ') FROM zv_powiadomienia")),
                 QStringLiteral("30:3:0:7:1003 1:5:0:7:1005"));
        // The sender's name is stored with its brackets already escaped and must not be escaped a
        // second time.
        QCOMPARE(Value(QStringLiteral("SELECT popis FROM zv_powiadomienia WHERE param1=30")),
                 QStringLiteral("Od <b>Anna Nowak &lt;anna@zorvek.local&gt;</b>"));

        // A second run finds the notifications and adds none.
        TRecordingSink again;
        // This sink has no open conversations. Messages 3, 4 and 5 are still new and come up
        // again, so only the existing rows keep them from being announced twice.
        AnalyseArrivedMessages(*fDb, User, 6000, again);
        QVERIFY(again.Notified.isEmpty());
        QCOMPARE(fDb->CountSQL(QStringLiteral("SELECT count(*) FROM zv_powiadomienia")), 2);
    }

    void invitations_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::newRow("subcontractor")
            << 1 << "Zaproszenie do projektu"
            << "Projekt <b>Dom &lt;b&gt;</b> <br>Użytkownik: <b>Jan &amp; &quot;Syn&quot;</b>";
        QTest::newRow("principal")
            << 2 << "Zaproszenie do projektu"
            << "Projekt <b>Dom &lt;b&gt;</b> <br>Użytkownik: <b>Jan &amp; &quot;Syn&quot;</b>";
        // This text names only the user, so the project name stored in sparam1 does not appear in
        // it.
        QTest::newRow("corporation")
            << 3 << "Zaproszenie do korporacji"
            << "Użytkownik <b>Jan &amp; &quot;Syn&quot;</b> zaprasza Cię do swojej korporacji.";
    }
    // One notification per invitation, names shown as text; the message stays new until answered.
    void invitations() {
        QFETCH(int, kind);
        // The sender name mixes raw characters with an escaped address. The address is cut off and
        // the rest escaped, so "Jan & "Syn"" is what remains to be shown; the project name from
        // sparam1 is escaped too.
        Message(40, kind, 3, QStringLiteral("Jan & \"Syn\" &lt;jan@x.pl&gt;"), 40, 0, QString(), QString(), 7,
                QStringLiteral("Dom <b>"));
        // The second pass sees the same unanswered message and must not add another row.
        for (int run = 0; run < 2; ++run) {
            TRecordingSink sink;
            AnalyseArrivedMessages(*fDb, User, 5000, sink);
        }
        QCOMPARE(fDb->CountSQL(QStringLiteral("SELECT count(*) FROM zv_powiadomienia")), 1);
        QTEST(Value(QStringLiteral("SELECT pnazwa FROM zv_powiadomienia")), "title");
        QTEST(Value(QStringLiteral("SELECT popis FROM zv_powiadomienia")), "description");
        QCOMPARE(Value(QStringLiteral("SELECT ptyp || ':' || param1 FROM zv_powiadomienia")),
                 QStringLiteral("%1:40").arg(kind));
        QCOMPARE(Value(QStringLiteral("SELECT odb_time FROM zv_wiadomosci")), QStringLiteral("0"));
    }

    void noNotificationTable() {
        fDb->ExecSQL(QStringLiteral("DROP TABLE zv_powiadomienia"));
        Message(1, 0, 3, QStringLiteral("Anna"), 1);
        TRecordingSink sink;
        sink.Open = {{QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("1")}};
        AnalyseArrivedMessages(*fDb, User, 5000, sink);
        // The open conversation matches the message, yet nothing is delivered: without the
        // notification table the analysis leaves the messages alone, and they stay new.
        QVERIFY(sink.Delivered.isEmpty());
        QCOMPARE(Value(QStringLiteral("SELECT odb_time FROM zv_wiadomosci")), QStringLiteral("0"));
    }

    // A new-message notification opens the thread with the other party and takes in all its messages.
    void answerMessageNotification_data() {
        QTest::addColumn<int>("starter"); // who wrote the thread's first message
        QTest::addColumn<QString>("otherId");
        QTest::addColumn<QString>("otherName");
        QTest::newRow("the other party began") << 3 << "3"
                                               << "Anna &lt;a@x.pl&gt;";
        QTest::newRow("the user began") << 7 << "9"
                                        << "Ja &lt;ja@zorvek.local&gt;";
    }
    void answerMessageNotification() {
        QFETCH(int, starter);
        // Only this first message carries project 4 and the subject "Plan", so the answer must
        // read them from here and not from message 11, which the notification names. When the user
        // is the starter, the recipient becomes 9.
        Message(10, 0, starter, QStringLiteral("Anna &lt;a@x.pl&gt;"), 10, 4, QStringLiteral("Plan"),
                QString(), starter == 7 ? 9 : 7);
        Message(11, 0, 3, QStringLiteral("Anna &lt;a@x.pl&gt;"), 10);
        Message(12, 0, 3, QStringLiteral("Anna &lt;a@x.pl&gt;"), 10);
        Message(13, 0, 3, QStringLiteral("Anna &lt;a@x.pl&gt;"), 50);
        // param1 is thread 10 and param2 is message 11, the same layout that the analysis writes.
        fDb->ExecSQL(QStringLiteral(
            "INSERT INTO zv_powiadomienia (add_time, idu, pnazwa, popis, ptyp, param1, param2) "
            "VALUES (1, 7, 'Nowa wiadomość', '', 0, 10, 11)"));
        const TNotificationAnswer answer = AnswerNotification(*fDb, User, QStringLiteral("1"), 7000);
        QVERIFY(answer.Handled);
        QCOMPARE(answer.Kind, TNotificationAnswer::OpenThread);
        QTEST(answer.OtherId, "otherId");
        // When the user began the thread, the other party is its recipient, so the name comes from
        // ido_name. Message always fills that column with the "Ja" text, which is why the second
        // row expects it.
        QTEST(answer.OtherName, "otherName");
        QCOMPARE(answer.FirstMsg + u'|' + answer.ProjectId + u'|' + answer.Subject,
                 QStringLiteral("10|4|Plan"));
        // The whole thread is marked, including its first message when the user wrote it. Message
        // 13 belongs to thread 50 and stays new.
        QCOMPARE(Value(QStringLiteral("SELECT group_concat(id) FROM zv_wiadomosci WHERE odb_time=7000")),
                 QStringLiteral("10,11,12"));
        QCOMPARE(fDb->CountSQL(QStringLiteral("SELECT count(*) FROM zv_powiadomienia")), 0);
    }

    void answerInvitation_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("command");
        // Kinds 1 and 2 share this beginning and differ in the role, the closing words and the
        // command. The sender appears without the address.
        const QString opening =
            QStringLiteral("Otrzymałeś zaproszenie do projektu \"Dom\" od użytkownika \"Jan\"");
        QTest::newRow("1") << 1 << "Zaproszenie do projektu"
                           << opening +
                                  " jako podwykonawca. Czy chcesz przyjąć to zaproszenie i stworzyć projekt "
                                  "odpowiadający?"
                           << "confirminvitationtoproject";
        QTest::newRow("2") << 2 << "Zaproszenie do projektu"
                           << opening +
                                  " jako zleceniodawca. Czy chcesz przyjąć to zaproszenie i stworzyć projekt "
                                  "z zadaniem odpowiadającym?"
                           << "confirminvitationtoadminproject";
        QTest::newRow("3")
            << 3 << "Zaproszenie do korporacji"
            << "Otrzymałeś zaproszenie do korporacji użytkownika \"Jan\". Czy chcesz przyjąć to "
               "zaproszenie?"
            << "confirminvitationtocorp";
    }
    void answerInvitation() {
        QFETCH(int, kind);
        Message(40, kind, 3, QStringLiteral("Jan &lt;jan@x.pl&gt;"), 40, 0, QString(), QString(), 7,
                QStringLiteral("Dom"));
        // The stored title is just 'x', so the title expected in the answer has to come from the
        // kind and not from this row.
        fDb->ExecSQL(
            QStringLiteral("INSERT INTO zv_powiadomienia (add_time, idu, pnazwa, popis, ptyp, param1) "
                           "VALUES (1, 7, 'x', '', %1, 40)")
                .arg(kind));
        const TNotificationAnswer answer = AnswerNotification(*fDb, User, QStringLiteral("1"), 7000);
        QVERIFY(answer.Handled);
        QCOMPARE(answer.Kind, TNotificationAnswer::Invitation);
        QTEST(answer.Title, "title");
        QTEST(answer.Question, "question");
        QTEST(answer.Command, "command");
        QCOMPARE(answer.MessageId, QStringLiteral("40"));
        // The message is marked and the notification deleted as soon as the question is handed
        // out, before any reply to it is known.
        QCOMPARE(Value(QStringLiteral("SELECT odb_time FROM zv_wiadomosci")), QStringLiteral("7000"));
        QCOMPARE(fDb->CountSQL(QStringLiteral("SELECT count(*) FROM zv_powiadomienia")), 0);
    }

    // A notification whose message is gone is deleted with nothing to do; an unknown kind stays.
    void answerWithoutMessage_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("handled");
        QTest::newRow("message gone") << 0 << true;
        QTest::newRow("invitation gone") << 2 << true;
        QTest::newRow("unknown kind") << 5 << false;
    }
    void answerWithoutMessage() {
        QFETCH(int, kind);
        QFETCH(bool, handled);
        fDb->ExecSQL(
            QStringLiteral("INSERT INTO zv_powiadomienia (add_time, idu, pnazwa, popis, ptyp, param1) "
                           "VALUES (1, 7, 'x', '', %1, 77)")
                .arg(kind));
        const TNotificationAnswer answer = AnswerNotification(*fDb, User, QStringLiteral("1"), 7000);
        // Handled goes together with the deletion of the row. Kind is Nothing in all three cases,
        // so it alone cannot tell a finished notification from one that stays.
        QCOMPARE(answer.Handled, handled);
        QCOMPARE(answer.Kind, TNotificationAnswer::Nothing);
        QCOMPARE(fDb->CountSQL(QStringLiteral("SELECT count(*) FROM zv_powiadomienia")), handled ? 0 : 1);
        // An id without a row is reported as not handled.
        QVERIFY(!AnswerNotification(*fDb, User, QStringLiteral("99"), 7000).Handled);
    }
};

// The guiless main creates a core application only, so no display is needed. The moc include has
// to follow the class, because Q_OBJECT is used in a source file rather than a header.
QTEST_GUILESS_MAIN(TestMessageExchange)
#include "tst_messageexchange.moc"
