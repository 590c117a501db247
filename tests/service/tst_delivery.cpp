// zorvek-server over real HTTP on loopback: delivery of changes at least once (answers dropped
// or overlapping on raw sockets whose tiny receive buffer holds the server's answer back),
// well-formed answers whatever the values hold, the bounds of gettable and of numbers, a login on
// a full disk, and the demo data.
#include "ServiceClient.h"

#include <QDate>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

const QString demoEmail = QStringLiteral("demo@zorvek.local");
const QString annaEmail = QStringLiteral("anna.nowak@zorvek.local");
const QByteArray boundary = "zorvekDeliveryBoundary";

// The client's form as raw bytes, so that a value can hold bytes no QString would send.
QByteArray multipartBody(const QList<QPair<QByteArray, QByteArray>> &parts) {
    QByteArray body;
    for (const auto &[name, value] : parts)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
                value + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

QList<QPair<QByteArray, QByteArray>> formOf(const QString &command, const TSession &session,
                                            const TFields &params = {}) {
    QList<QPair<QByteArray, QByteArray>> parts{{"version", "1.2.0.11"},
                                               {"user_email", session.email().toUtf8()},
                                               {"user_pass", session.password().toUtf8()},
                                               {"cmd", command.toUtf8()}};
    for (const auto &[name, value] : params)
        parts.append({name.toUtf8(), value.toUtf8()});
    return parts;
}

// Empty when the document is well-formed XML, else the parser's complaint.
QString xmlError(const QByteArray &raw) {
    QXmlStreamReader xml(raw);
    while (!xml.atEnd())
        xml.readNext();
    return xml.hasError() ? xml.errorString() : QString();
}

// One request on a socket of its own with a tiny receive buffer: an answer larger than the
// kernel's buffers stays half-written until the test drains it, or is lost by an abortive close.
class TRawExchange {
public:
    ~TRawExchange() {
        if (fSocket >= 0)
            ::close(fSocket);
    }
    bool send(int port, const QList<QPair<QByteArray, QByteArray>> &form) {
        fSocket = connectWithSmallReceiveBuffer(port, 4096);
        if (fSocket < 0)
            return false;
        const QByteArray body = multipartBody(form);
        const QByteArray request =
            "POST /api_zorvek.php HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
            "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
            "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        for (qsizetype sent = 0; sent < request.size();) {
            const ssize_t n = ::send(fSocket, request.constData() + sent, size_t(request.size() - sent), 0);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }
    // The server has built its answer once its first bytes arrive.
    bool waitForAnswer(int ms = 30000) {
        pollfd p{fSocket, POLLIN, 0};
        return ::poll(&p, 1, ms) == 1;
    }
    // Closing with a reset: the server's pending write fails.
    void drop() {
        const linger hard{1, 0};
        ::setsockopt(fSocket, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fSocket);
        fSocket = -1;
    }
    // Reads the whole answer (the server closes after it) and gives its parsed body.
    TReply drain() {
        QByteArray raw;
        char buffer[65536];
        for (ssize_t n; (n = ::recv(fSocket, buffer, sizeof buffer, 0)) > 0;)
            raw.append(buffer, n);
        const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return TReply();
        const QByteArray headers = raw.left(headerEnd).toLower();
        QByteArray body = raw.mid(headerEnd + 4);
        if (headers.contains("transfer-encoding: chunked")) {
            QByteArray joined;
            for (qsizetype at = 0;;) {
                const qsizetype lineEnd = body.indexOf("\r\n", at);
                const qsizetype size = body.mid(at, lineEnd - at).toLongLong(nullptr, 16);
                if (lineEnd < 0 || size <= 0)
                    break;
                joined += body.mid(lineEnd + 2, size);
                at = lineEnd + 2 + size + 2;
            }
            body = joined;
        }
        return TReply::parse(200, body);
    }

private:
    int fSocket = -1;
};

} // namespace

class TstDelivery : public QObject {
    Q_OBJECT

private:
    TSession newUser(TApiClient &api);
    // Notes of Jan's group, together several MiB: an answer carrying them cannot be written
    // into the kernel's buffers at once. Returns their ids.
    QList<qint64> addLargeNotes(TSession &jan);

    TServerProcess fServer; // with the demo data, for the tests that share one
    std::unique_ptr<TApiClient> fApi;
    int fAccounts = 0;

private slots:
    void initTestCase();
    void droppedAnswer();
    void lostAfterWritten();
    void answersInFlight_data();
    void answersInFlight();
    void getTableNames();
    void getTableBound();
    void hostileValues_data();
    void hostileValues();
    void projectTime_data();
    void projectTime();
    void nonFiniteNumbers_data();
    void nonFiniteNumbers();
    void loginOnFullDisk();
    void demoData();
};

TSession TstDelivery::newUser(TApiClient &api) {
    const QString email =
        QStringLiteral("ola.%1.%2@example.test").arg(QCoreApplication::applicationPid()).arg(++fAccounts);
    const QString password = QStringLiteral("hasło");
    api.send(QStringLiteral("createaccount"), {{"pname", "Ola"},
                                               {"psurname", "Testowa"},
                                               {"pemail", email},
                                               {"pemail2", email},
                                               {"ppass", password},
                                               {"ppass2", password},
                                               {"cbRegulamin", "1"}});
    TSession session(api, email, password);
    session.syncAll();
    return session;
}

QList<qint64> TstDelivery::addLargeNotes(TSession &jan) {
    constexpr qsizetype wanted = 12 * 1024 * 1024;
    QList<qint64> ids;
    qsizetype total = 0;
    // Whatever the server's limit on one text, enough notes to reach the size wanted.
    // Letters at random: a compressed answer stays large too.
    QString letters(2 * 1024 * 1024, QLatin1Char('a'));
    for (QChar &c : letters)
        c = QLatin1Char(char('a' + QRandomGenerator::global()->bounded(26)));
    for (qsizetype size = letters.size(); total < wanted && ids.size() < 600;) {
        const TReply saved =
            jan.send(QStringLiteral("addnote"), {{"pnazwa", "Duża"}, {"ptresc", letters.left(size)}});
        if (saved.result != 10) {
            if (size < 32 * 1024)
                break;
            size /= 8;
            continue;
        }
        ids.append(saved.resultValue.toLongLong());
        total +=
            jan.table(QStringLiteral("zv_notatki")).value(ids.last()).value(QStringLiteral("ptresc")).size();
    }
    return total >= wanted ? ids : QList<qint64>();
}

void TstDelivery::initTestCase() {
    QVERIFY2(fServer.start({QStringLiteral("--demo")}), qPrintable(fServer.errorOutput()));
    fApi = std::make_unique<TApiClient>(fServer.apiUrl());
}

void TstDelivery::droppedAnswer() {
    TServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--demo")}), qPrintable(server.errorOutput()));
    TApiClient api(server.apiUrl());
    TSession jan(api, demoEmail, QStringLiteral("demo"));
    TSession anna(api, annaEmail, QStringLiteral("demo"));
    anna.syncAll();
    const QList<qint64> notes = addLargeNotes(jan);
    QVERIFY(!notes.isEmpty());

    // Anna's ping is answered with the notes, but her connection breaks while they are written.
    TRawExchange lost;
    QVERIFY(lost.send(server.port(), formOf(QStringLiteral("ping"), anna)));
    QVERIFY(lost.waitForAnswer());
    lost.drop();

    // Her next ping brings them, and once that answer arrived whole they are not sent again.
    const TReply again = anna.send(QStringLiteral("ping"));
    QCOMPARE(again.result, 10);
    for (const qint64 id : notes)
        QVERIFY2(anna.table(QStringLiteral("zv_notatki")).contains(id), qPrintable(QString::number(id)));
    QTRY_VERIFY_WITH_TIMEOUT(anna.send(QStringLiteral("ping")).rows(QStringLiteral("zv_notatki")).isEmpty(),
                             5000);
}

void TstDelivery::lostAfterWritten() {
    // An answer can reach the socket whole and still be lost by the client (it gave up waiting,
    // or ended while applying it). A new login's getalldata sends his latest deliveries again,
    // although his counts match: a changed row leaves them as they were.
    TServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--demo")}), qPrintable(server.errorOutput()));
    TApiClient api(server.apiUrl());
    TSession jan(api, demoEmail, QStringLiteral("demo"));
    TSession anna(api, annaEmail, QStringLiteral("demo"));
    jan.syncAll();
    anna.syncAll();
    const qint64 contact = jan.firstId(QStringLiteral("zv_kontakty"));
    QVERIFY(contact > 0);
    QCOMPARE(
        jan.send(QStringLiteral("addcontact"), {{"rowid", QString::number(contact)}, {"pimie", "Zmienione"}})
            .result,
        10);
    const TReply unseen = api.send(QStringLiteral("ping"), {}, anna.email(), anna.password()); // not applied
    QCOMPARE(unseen.rows(QStringLiteral("zv_kontakty")).size(), 1);

    QCOMPARE(api.send(QStringLiteral("login"), {{"email", annaEmail}, {"password", "demo"}}).result, 10);
    const TReply synced = anna.syncAll();
    QCOMPARE(synced.result, 10);
    QVERIFY(!synced.raw.contains("clear=\"true\"")); // her counts matched: no table came whole
    QCOMPARE(anna.table(QStringLiteral("zv_kontakty")).value(contact).value(QStringLiteral("pimie")),
             QStringLiteral("Zmienione"));
}

void TstDelivery::answersInFlight_data() {
    QTest::addColumn<bool>("newerFirst"); // the answer built later is written and applied first
    QTest::newRow("older answer written first") << false;
    QTest::newRow("newer answer written first") << true;
}

void TstDelivery::answersInFlight() {
    // Two pings of one user answered at once, a change between them: in whatever order the two
    // answers are written and applied, her copy ends with the present state of every row.
    QFETCH(bool, newerFirst);
    TServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--demo")}), qPrintable(server.errorOutput()));
    TApiClient api(server.apiUrl());
    TSession jan(api, demoEmail, QStringLiteral("demo"));
    TSession anna(api, annaEmail, QStringLiteral("demo"));
    jan.syncAll();
    anna.syncAll();
    const QList<qint64> notes = addLargeNotes(jan);
    QVERIFY(!notes.isEmpty());
    const QString contact = QString::number(jan.firstId(QStringLiteral("zv_kontakty")));
    QVERIFY(contact != QLatin1String("0"));
    QCOMPARE(jan.send(QStringLiteral("addcontact"), {{"rowid", contact}, {"pimie", "Pierwsze"}}).result, 10);

    TRawExchange older;
    QVERIFY(older.send(server.port(), formOf(QStringLiteral("ping"), anna)));
    QVERIFY(older.waitForAnswer());
    QCOMPARE(jan.send(QStringLiteral("addcontact"), {{"rowid", contact}, {"pimie", "Drugie"}}).result, 10);
    TRawExchange newer;
    QVERIFY(newer.send(server.port(), formOf(QStringLiteral("ping"), anna)));
    QVERIFY(newer.waitForAnswer());

    const TReply first = newerFirst ? newer.drain() : older.drain();
    const TReply second = newerFirst ? older.drain() : newer.drain();
    QCOMPARE(first.result, 10);
    QCOMPARE(second.result, 10);
    anna.apply(first);
    anna.apply(second);
    // Her next pings (each answer counts once it was written) mend what the older one undid.
    const auto name = [&] {
        anna.send(QStringLiteral("ping"));
        return anna.table(QStringLiteral("zv_kontakty"))
            .value(contact.toLongLong())
            .value(QStringLiteral("pimie"));
    };
    QTRY_COMPARE_WITH_TIMEOUT(name(), QStringLiteral("Drugie"), 5000);
    for (const qint64 id : notes)
        QVERIFY(anna.table(QStringLiteral("zv_notatki")).contains(id));
}

void TstDelivery::getTableNames() {
    TSession user = newUser(*fApi);
    user.send(QStringLiteral("addnote"), {{"pnazwa", "Jedna"}, {"ptresc", QString(4000, QLatin1Char('n'))}});
    const TReply once = user.send(QStringLiteral("gettable"), {{"table", "zv_notatki"}});
    TFields repeated;
    for (int i = 0; i < 2000; ++i)
        repeated += {{"table", "zv_notatki"}, {"table", "zv_nieznana"}, {"table", "zv_powiadomienia"}};
    const TReply reply = user.send(QStringLiteral("gettable"), repeated);
    QCOMPARE(reply.result, 10);
    QCOMPARE(reply.imports.size(), 1);
    QCOMPARE(reply.imports[0].rows.size(), 1);
    QCOMPARE(reply.createTables.keys(), QStringList{QStringLiteral("zv_notatki")});
    QVERIFY(reply.raw.size() < once.raw.size() + 100);
}

void TstDelivery::getTableBound() {
    // A group whose notes hold more text than one answer may: refused with a message, and the
    // server goes on serving.
    TSession user = newUser(*fApi);
    const qint64 group = user.firstId(QStringLiteral("zv_users"));
    QVERIFY(group > 0);
    for (int i = 0; i < 17; ++i)
        QVERIFY(fServer.storeExec(QStringLiteral("INSERT INTO zv_notatki (owner_group, author_id, pnazwa, ptresc)"
                                                 " VALUES (?, ?, 'Wielka', ?)"),
                                  {group, group, QString(4 << 20, u'w')}));
    const TReply refused = user.send(QStringLiteral("gettable"), {{"table", "zv_notatki"}});
    QCOMPARE(refused.result, -306);
    QVERIFY(!refused.results.trimmed().isEmpty());
    QVERIFY(refused.imports.isEmpty());
    QCOMPARE(user.send(QStringLiteral("gettable"), {{"table", "zv_kontakty"}}).result, 10);
}

void TstDelivery::hostileValues_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("kept"); // what the client reads back
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << "ab";
    QTest::newRow("C0 controls") << QByteArray("a\x01\x08\x0b\x0c\x1f"
                                               "b")
                                 << "ab";
    QTest::newRow("TAB CR LF kept") << QByteArray("a\tb\r\nc") << "a\tb\r\nc";
    QTest::newRow("CDATA end") << QByteArray("a]]>b") << "a]]>b";
    QTest::newRow("lone surrogate as UTF-8") << QByteArray("a\xed\xa0\x80"
                                                           "b")
                                             << QString();
    QTest::newRow("U+FFFE and U+FFFF") << QByteArray("a\xef\xbf\xbe\xef\xbf\xbf"
                                                     "b")
                                       << QString(); // read as U+FFFD
}

void TstDelivery::hostileValues() {
    QFETCH(QByteArray, value);
    QFETCH(QString, kept);
    TSession user = newUser(*fApi);
    auto send = [&](const char *command, QList<QPair<QByteArray, QByteArray>> extra) {
        QList<QPair<QByteArray, QByteArray>> form = formOf(QString::fromLatin1(command), user);
        form += extra;
        return fApi->sendRaw("multipart/form-data; boundary=" + boundary, multipartBody(form));
    };
    const TReply saved = send("addnote", {{"pnazwa", "x" + value}, {"ptresc", value}});
    QCOMPARE(saved.result, 10);
    QVERIFY2(xmlError(saved.raw).isEmpty(), qPrintable(xmlError(saved.raw)));
    if (!kept.isNull())
        QCOMPARE(clientLeafText(saved.raw, QStringLiteral("ptresc")), kept);
    const TReply row = send("getrow", {{"table", "zv_notatki"}, {"rowid", saved.resultValue.toUtf8()}});
    QCOMPARE(row.result, 10);
    QVERIFY2(xmlError(row.raw).isEmpty(), qPrintable(xmlError(row.raw)));
    const TReply all = user.send(QStringLiteral("getalldata"));
    QVERIFY2(xmlError(all.raw).isEmpty(), qPrintable(xmlError(all.raw)));

    // A refusal that repeats the value it refuses.
    const TReply refused = send("addproject", {{"pnazwa", "P"}, {"pdata_termin", value}});
    QCOMPARE(refused.result, -306);
    QVERIFY2(xmlError(refused.raw).isEmpty(), qPrintable(xmlError(refused.raw)));
}

void TstDelivery::projectTime_data() {
    QTest::addColumn<QString>("sent");
    QTest::addColumn<qint64>("counted");
    QTest::newRow("plain") << "30" << qint64(30);
    QTest::newRow("negative") << "-30" << qint64(0);
    QTest::newRow("INT64_MIN") << "-9223372036854775808" << qint64(0);
    QTest::newRow("INT64_MAX") << "9223372036854775807" << qint64(86400);
    QTest::newRow("above a day") << "90000" << qint64(86400);
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << qint64(0);
}

void TstDelivery::projectTime() {
    QFETCH(QString, sent);
    QFETCH(qint64, counted);
    TSession user = newUser(*fApi);
    const QString project = user.send(QStringLiteral("addproject"), {{"pnazwa", "Czas"}}).resultValue;
    QCOMPARE(user.send(QStringLiteral("setactiveproject"), {{"projectid", project}}).result, 10);
    QCOMPARE(user.send(QStringLiteral("ping"), {{"projecttime", sent}}).result, 10);
    QCOMPARE(user.send(QStringLiteral("ping"), {{"projecttime", sent}}).result, 10); // twice: no overflow
    const qint64 stored =
        fServer.storeValue(QStringLiteral("SELECT seconds FROM work_time WHERE project_id=?"), {project});
    QCOMPARE(std::max<qint64>(stored, 0), 2 * counted);
}

void TstDelivery::nonFiniteNumbers_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("stored"); // empty: refused with -306
    for (const char *bad : {"inf", "-inf", "nan", "1e999", "-1e999"}) {
        QTest::addRow("real %s", bad) << "pkwota" << bad << QString();
        QTest::addRow("integer %s", bad) << "ppostep" << bad << QString();
    }
    QTest::newRow("integer beyond 64 bits") << "ppostep"
                                            << "99999999999999999999" << QString();
    QTest::newRow("real") << "pkwota"
                          << "1234,5"
                          << "1234.5";
    QTest::newRow("real, no number") << "pkwota"
                                     << "abc"
                                     << "0";
    QTest::newRow("integer") << "ppostep"
                             << "40"
                             << "40";
    QTest::newRow("integer, no number") << "ppostep"
                                        << "abc"
                                        << "0";
}

void TstDelivery::nonFiniteNumbers() {
    QFETCH(QString, column);
    QFETCH(QString, sent);
    QFETCH(QString, stored);
    TSession user = newUser(*fApi);
    const TReply reply = user.send(QStringLiteral("addproject"), {{"pnazwa", "Liczby"}, {column, sent}});
    if (stored.isEmpty()) {
        QCOMPARE(reply.result, -306);
        QVERIFY(reply.results.contains(QStringLiteral("liczba w polu ") + column));
        QVERIFY(user.table(QStringLiteral("zv_projekty")).isEmpty());
    } else {
        QCOMPARE(reply.result, 10);
        QCOMPARE(
            user.table(QStringLiteral("zv_projekty")).value(reply.resultValue.toLongLong()).value(column),
            stored);
    }
}

void TstDelivery::loginOnFullDisk() {
    if (TServerProcess::onPostgres())
        QSKIP("the store lies with the database server: filling the data folder's disk does not reach it");
    TServerProcess server;
    const QString data = server.dataDir();
    if (::mount("tmpfs", data.toUtf8().constData(), "tmpfs", 0, "size=4m,mode=0700") != 0)
        QSKIP(qPrintable(QStringLiteral("no tmpfs to fill here: %1").arg(qt_error_string(errno))));
    const auto unmount = qScopeGuard([&] {
        server.stop();
        ::umount2(data.toUtf8().constData(), MNT_DETACH);
    });
    QVERIFY2(server.start({QStringLiteral("--demo")}), qPrintable(server.errorOutput()));
    TApiClient api(server.apiUrl());
    TSession jan(api, demoEmail, QStringLiteral("demo"));
    jan.syncAll();
    QCOMPARE(api.send(QStringLiteral("login"), {{"email", demoEmail}, {"password", "demo"}}).result, 10);
    // A project being worked on: the next login has something to write (it ends that work).
    const QString project = QString::number(jan.firstId(QStringLiteral("zv_projekty")));
    QVERIFY(project != QLatin1String("0"));
    QCOMPARE(jan.send(QStringLiteral("setactiveproject"), {{"projectid", project}}).result, 10);

    QFile filler(data + QStringLiteral("/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(64 * 1024, 'f');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    const QByteArray page(4096, 'f');
    while (filler.write(page) == page.size() && filler.flush()) {
    }
    filler.close();

    // Logging in and reading go on; a change cannot be kept and says so.
    const TReply login = api.send(QStringLiteral("login"), {{"email", demoEmail}, {"password", "demo"}});
    QCOMPARE(login.result, 10);
    QCOMPARE(login.results.trimmed(), QStringLiteral("Jan Kowalski"));
    QCOMPARE(jan.send(QStringLiteral("ping")).result, 10);
    QCOMPARE(jan.send(QStringLiteral("getalldata")).result, 10);
    QVERIFY(
        jan.send(QStringLiteral("addnote"), {{"pnazwa", "Nie zmieści się"}, {"ptresc", QString(20000, 'z')}})
            .result < 0);

    QVERIFY(QFile::remove(filler.fileName()));
    QCOMPARE(jan.send(QStringLiteral("addnote"), {{"pnazwa", "Już jest miejsce"}}).result, 10);
}

void TstDelivery::demoData() {
    TSession jan(*fApi, demoEmail, QStringLiteral("demo"));
    jan.syncAll();

    // Every contact reads differently in the list (its company, or else its name).
    QStringList titles;
    for (const TRowMap &contact : jan.table(QStringLiteral("zv_kontakty"))) {
        const QString company = contact.value(QStringLiteral("pfirma")).trimmed();
        titles.append(company.isEmpty() ? contact.value(QStringLiteral("pnazwisko")) + QLatin1Char(' ') +
                                              contact.value(QStringLiteral("pimie"))
                                        : company);
    }
    QCOMPARE(QSet<QString>(titles.begin(), titles.end()).size(), titles.size());

    // The year's public holidays, the movable feasts of Easter among them.
    const int year = QDate::currentDate().year();
    const QMap<int, QDate> easter{{2025, QDate(2025, 4, 20)}, {2026, QDate(2026, 4, 5)},
                                  {2027, QDate(2027, 3, 28)}, {2028, QDate(2028, 4, 16)},
                                  {2029, QDate(2029, 4, 1)},  {2030, QDate(2030, 4, 21)}};
    if (!easter.contains(year))
        QSKIP("no Easter date known to the test for this year");
    const QDate sunday = easter.value(year);
    QStringList expected;
    for (const QDate &day :
         {QDate(year, 1, 1), QDate(year, 1, 6), sunday, sunday.addDays(1), QDate(year, 5, 1),
          QDate(year, 5, 3), sunday.addDays(49), sunday.addDays(60), QDate(year, 8, 15), QDate(year, 11, 1),
          QDate(year, 11, 11), QDate(year, 12, 24), QDate(year, 12, 25), QDate(year, 12, 26)})
        expected.append(day.toString(QStringLiteral("yyyy-MM-dd 00:00:00")));
    QStringList holidays;
    for (const TRowMap &day : jan.table(QStringLiteral("zv_kalendarz_org")))
        holidays.append(day.value(QStringLiteral("pdata")));
    holidays.sort();
    QCOMPARE(holidays, expected);
}

QTEST_GUILESS_MAIN(TstDelivery)
#include "tst_delivery.moc"
