// Two zorvek-server processes on two ports over one PostgreSQL database, as a hosting company runs
// them behind a balancer: whichever process a user reaches, he sees the others' changes, his state
// (presence, work time) follows him, concurrent users lose no write and receive every change
// exactly once, and a process killed under load takes no acknowledged write with it.

#include "PgCluster.h"
#include "ServiceClient.h"

#include <QMutex>
#include <QScopeGuard>
#include <QTest>

#include <signal.h>

#include <atomic>
#include <latch>
#include <chrono>
#include <thread>

namespace {

const QString demoEmail = QStringLiteral("demo@zorvek.local");
const QString annaEmail = QStringLiteral("anna.nowak@zorvek.local");

TFields accountForm(const QString &email, const QString &password) {
    return {{"pname", "Ola"},    {"psurname", "Próbna"}, {"pemail", email},   {"pemail2", email},
            {"ppass", password}, {"ppass2", password},   {"cbRegulamin", "1"}};
}

QString messageOfKind(TSession &user, const QString &kind) {
    user.send(QStringLiteral("ping"));
    for (const TRowMap &message : user.table(QStringLiteral("zv_wiadomosci"))) {
        if (message.value(QStringLiteral("typ")) == kind)
            return message.value(QStringLiteral("id"));
    }
    return {};
}

} // namespace

class TstInstances : public QObject {
    Q_OBJECT

    TServerProcess fFirst;  // --demo
    TServerProcess fSecond; // the same store
    std::unique_ptr<TApiClient> fApiFirst;
    std::unique_ptr<TApiClient> fApiSecond;
    int fAccounts = 0;

    TApiClient &api(bool first) { return first ? *fApiFirst : *fApiSecond; }
    QString uniqueEmail() { return QStringLiteral("instancje%1@example.com").arg(++fAccounts); }

private slots:
    void initTestCase();
    void changesSeenAcross_data();
    void changesSeenAcross();
    void stateFollowsTheUser_data();
    void stateFollowsTheUser();
    void concurrentUsersOnBoth();
    void killOneUnderLoad_data();
    void killOneUnderLoad();
};

void TstInstances::initTestCase() {
    if (const QString reason = TPgCluster::unavailableReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    qputenv("ZORVEK_TEST_STORE", "postgresql");
    // All clients come from one address, as through a balancer: each may keep a connection to both.
    const QStringList options{QStringLiteral("--max-connections-per-address"), QStringLiteral("200")};
    QVERIFY2(fFirst.start(options + QStringList{QStringLiteral("--demo")}), qPrintable(fFirst.errorOutput()));
    fSecond.shareStoreOf(fFirst);
    QVERIFY2(fSecond.start(options), qPrintable(fSecond.errorOutput()));
    fApiFirst = std::make_unique<TApiClient>(fFirst.apiUrl());
    fApiSecond = std::make_unique<TApiClient>(fSecond.apiUrl());
}

void TstInstances::changesSeenAcross_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("writerOnFirst"); // Jan writes on the first process, Anna reads on the second
    QTest::newRow("added on the first") << "add" << true;
    QTest::newRow("added on the second") << "add" << false;
    QTest::newRow("changed on the second") << "change" << false;
    QTest::newRow("deleted on the first") << "delete" << true;
}

void TstInstances::changesSeenAcross() {
    QFETCH(QString, action);
    QFETCH(bool, writerOnFirst);
    TSession writer(api(writerOnFirst), demoEmail, QStringLiteral("demo"));
    TSession reader(api(!writerOnFirst), annaEmail, QStringLiteral("demo"));
    writer.syncAll();
    reader.syncAll();
    QString contact;
    if (action != QLatin1String("add")) { // a contact both know already
        contact = writer.send(QStringLiteral("addcontact"), {{"pnazwisko", "Istniejący"}, {"rowid", "0"}}).resultValue;
        reader.send(QStringLiteral("ping"));
        QVERIFY(reader.table(QStringLiteral("zv_kontakty")).contains(contact.toLongLong()));
    }
    TReply written;
    if (action == QLatin1String("delete"))
        written = writer.send(QStringLiteral("delcontact"), {{"rowid", contact}});
    else
        written = writer.send(QStringLiteral("addcontact"),
                              {{"pnazwisko", "Przez drugi proces"}, {"rowid", contact.isEmpty() ? "0" : contact}});
    QCOMPARE(written.result, 10);
    if (contact.isEmpty())
        contact = written.resultValue;

    const TReply ping = reader.send(QStringLiteral("ping"));
    QCOMPARE(ping.result, 10);
    const auto &seen = reader.table(QStringLiteral("zv_kontakty"));
    if (action == QLatin1String("delete"))
        QVERIFY(!seen.contains(contact.toLongLong()));
    else
        QCOMPARE(seen.value(contact.toLongLong()).value(QStringLiteral("pnazwisko")), QStringLiteral("Przez drugi proces"));
    // Delivered once: the next ping on the writer's process brings it no more.
    TApiClient &writerApi = api(writerOnFirst);
    QVERIFY(writerApi.send(QStringLiteral("ping"), {}, annaEmail, QStringLiteral("demo")).rows(QStringLiteral("zv_kontakty")).isEmpty());
}

void TstInstances::stateFollowsTheUser_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("presence") << "presence";
    QTest::newRow("work time on the active project") << "work time";
}

void TstInstances::stateFollowsTheUser() {
    QFETCH(QString, state);
    TSession jan(*fApiFirst, demoEmail, QStringLiteral("demo"));
    jan.syncAll();
    if (state == QLatin1String("presence")) {
        // Anna is active on the second process; Jan, on the first, sees her present.
        const QString contact =
            jan.send(QStringLiteral("addcontact"), {{"pnazwisko", "Nowak"}, {"pemail", annaEmail}, {"rowid", "0"}})
                .resultValue;
        QCOMPARE(fApiSecond->send(QStringLiteral("ping"), {}, annaEmail, QStringLiteral("demo")).result, 10);
        const TReply ping = jan.send(QStringLiteral("ping"));
        QVERIFY2(ping.status.contains(contact.toLongLong()), ping.raw.left(400).constData());
        QCOMPARE(ping.status.value(contact.toLongLong()), 1);
    } else {
        // The project made active on the first process collects the time reported on the second.
        const QString project = jan.send(QStringLiteral("addproject"), {{"pnazwa", "Dwa procesy"}}).resultValue;
        QCOMPARE(jan.send(QStringLiteral("setactiveproject"), {{"projectid", project}}).result, 10);
        TSession elsewhere(*fApiSecond, demoEmail, QStringLiteral("demo"));
        const TReply counted = elsewhere.send(QStringLiteral("ping"), {{"projecttime", "30"}});
        QVERIFY2(counted.result == 10, qPrintable(counted.results));
        QCOMPARE(jan.send(QStringLiteral("ping"), {{"projecttime", "30"}}).result, 10);
        QCOMPARE(fFirst.storeValue(QStringLiteral("SELECT seconds FROM work_time WHERE project_id=?"), {project}),
                 qint64(60));
    }
}

void TstInstances::concurrentUsersOnBoth() {
    // 50 users in 10 groups of 5 (an owner and four accepted members), every user one client doing
    // one request at a time as the program does, each request to the other process than the one
    // before (a balancer without affinity). For 10 s each adds contacts to his group and pings;
    // then, once all have stopped writing, each pings until nothing more comes. Every acknowledged
    // contact is stored once, and every user has received each contact of his group's other
    // members exactly once, and nothing of another group.
    constexpr int Groups = 10;
    constexpr int GroupSize = 5;
    struct TUser {
        std::unique_ptr<TSession> session; // set up on one process or the other
        int group = 0;
    };
    std::vector<TUser> users;
    for (int g = 0; g < Groups; ++g) {
        for (int m = 0; m < GroupSize; ++m) {
            const bool onFirst = users.size() % 2 == 0;
            const QString email = uniqueEmail();
            const QString password = QStringLiteral("Hasło %1").arg(fAccounts);
            QCOMPARE(api(onFirst).send(QStringLiteral("createaccount"), accountForm(email, password)).result, 10);
            TUser user{std::make_unique<TSession>(api(onFirst), email, password), g};
            const TReply synced = user.session->syncAll();
            QVERIFY2(synced.result == 10, qPrintable(synced.results));
            if (m > 0) {
                TSession &owner = *users[size_t(g * GroupSize)].session;
                const TReply invited = owner.send(QStringLiteral("addcorp"),
                                                  {{"pnazwa", "Zespół"}, {"pemail", email}, {"rowid", "0"}});
                QVERIFY2(invited.result == 10, qPrintable(invited.results));
                QCOMPARE(user.session->send(QStringLiteral("confirminvitationtocorp"),
                                            {{"pidw", messageOfKind(*user.session, QStringLiteral("3"))}})
                             .result,
                         10);
            }
            users.push_back(std::move(user));
        }
    }
    for (TUser &user : users)
        QCOMPARE(user.session->syncAll().result, 10);

    QMutex lock;
    QMap<qint64, int> authorOf; // acknowledged contact -> user index
    QStringList acknowledged;   // their names
    std::vector<QMap<qint64, int>> received(users.size()); // user -> contact -> times delivered
    QStringList failures;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::latch writesDone(qsizetype(users.size()));
    std::vector<std::thread> clients;
    for (size_t u = 0; u < users.size(); ++u)
        clients.emplace_back([&, u] {
            // Each client its own connections, on its own thread.
            TApiClient first(fFirst.apiUrl());
            TApiClient second(fSecond.apiUrl());
            int sent = int(u);
            auto send = [&](const QString &command, const TFields &params) {
                return (sent++ % 2 ? second : first).send(command, params, users[u].session->email(),
                                                          users[u].session->password());
            };
            auto count = [&](const TReply &reply) {
                for (const TRowMap &row : reply.rows(QStringLiteral("zv_kontakty")))
                    ++received[u][row.value(QStringLiteral("id")).toLongLong()];
            };
            for (int n = 0; std::chrono::steady_clock::now() < deadline; ++n) {
                const QString name = QStringLiteral("Wspólny %1-%2").arg(u).arg(n);
                const bool write = n % 3 != 2;
                const TReply reply = write ? send(QStringLiteral("addcontact"), {{"pfirma", name}, {"rowid", "0"}})
                                           : send(QStringLiteral("ping"), {});
                QMutexLocker locked(&lock);
                if (reply.result != 10) {
                    failures << QStringLiteral("%1: %2 %3").arg(name).arg(reply.http).arg(reply.result);
                    continue;
                }
                count(reply);
                if (write) {
                    acknowledged << name;
                    authorOf.insert(reply.resultValue.toLongLong(), int(u));
                }
            }
            writesDone.arrive_and_wait();
            // Whatever is still on its way: ping until an answer brings no contact.
            for (int i = 0; i < 20; ++i) {
                const TReply reply = send(QStringLiteral("ping"), {});
                QMutexLocker locked(&lock);
                count(reply);
                if (reply.result == 10 && reply.rows(QStringLiteral("zv_kontakty")).isEmpty())
                    break;
            }
        });
    for (auto &client : clients)
        client.join();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 5).join(QLatin1String(", "))));
    QVERIFY(acknowledged.size() > qsizetype(users.size()));

    const QStringList stored =
        fFirst.storeColumn(QStringLiteral("SELECT pfirma FROM zv_kontakty WHERE pfirma LIKE ?"), {QStringLiteral("Wspólny %")});
    QStringList lost;
    for (const QString &name : std::as_const(acknowledged)) {
        if (stored.count(name) != 1)
            lost << name;
    }
    QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("%1 of %2 acknowledged writes not stored once: ")
                                            .arg(lost.size())
                                            .arg(acknowledged.size()) +
                                        lost.mid(0, 5).join(QLatin1String(", "))));
    QStringList wrong;
    for (size_t u = 0; u < users.size(); ++u) {
        for (auto it = authorOf.cbegin(); it != authorOf.cend(); ++it) {
            if (size_t(it.value()) == u)
                continue; // his own: the answer to his write carries it
            const int expected = users[size_t(it.value())].group == users[u].group ? 1 : 0;
            if (const int times = received[u].value(it.key()); times != expected)
                wrong << QStringLiteral("user %1 got contact %2 of user %3 %4 times").arg(u).arg(it.key()).arg(it.value()).arg(times);
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 wrong deliveries: ").arg(wrong.size()) +
                                         wrong.mid(0, 5).join(QLatin1String("; "))));
}

void TstInstances::killOneUnderLoad_data() {
    QTest::addColumn<int>("killAfterWrites");
    QTest::newRow("first write") << 1;
    QTest::newRow("after 300") << 300;
}

void TstInstances::killOneUnderLoad() {
    // Writers on both processes of a fresh pair; the first is killed with SIGKILL. Every write
    // either process acknowledged is stored, none it refused is, and the second goes on serving.
    QFETCH(int, killAfterWrites);
    TServerProcess first;
    TServerProcess second;
    QVERIFY2(first.start({QStringLiteral("--demo")}), qPrintable(first.errorOutput()));
    second.shareStoreOf(first);
    QVERIFY2(second.start(), qPrintable(second.errorOutput()));

    constexpr int Writers = 12;
    constexpr int RefusedEvery = 5; // every fifth write of a writer is one the server refuses
    TWriteTally tally;
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    const auto finish = qScopeGuard([&] { // also when a check fails: the writers stop and are joined
        if (writers.empty())
            return;
        if (first.pid() > 0)
            ::kill(pid_t(first.pid()), SIGKILL);
        stop = true;
        for (auto &writer : writers)
            writer.join();
    });
    for (int w = 0; w < Writers; ++w)
        writers.emplace_back([&, w] {
            TApiClient client(w % 2 ? second.apiUrl() : first.apiUrl());
            for (int n = 0; !stop && n < 5000; ++n) {
                if (!tally.write(client, demoEmail, w, n, RefusedEvery))
                    return; // its process is gone
            }
        });
    QTRY_VERIFY_WITH_TIMEOUT(tally.reachedOrFailed(killAfterWrites), 60000);
    QVERIFY(first.pid() > 0);
    ::kill(pid_t(first.pid()), SIGKILL);
    const int atKill = tally.acknowledgedCount();
    // The second process goes on acknowledging writes.
    QTRY_VERIFY_WITH_TIMEOUT(tally.reachedOrFailed(atKill + 50), 60000);
    stop = true;
    for (auto &writer : writers)
        writer.join();
    writers.clear();

    const QStringList stored =
        second.storeColumn(QStringLiteral("SELECT pfirma FROM zv_kontakty WHERE pfirma LIKE ?"), {QStringLiteral("Zapis %")});
    QVERIFY(!stored.isEmpty());
    const QString failure = tally.compare(stored);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(TApiClient(second.apiUrl()).send(QStringLiteral("ping"), {}, demoEmail, QStringLiteral("demo")).result, 10);
}

QTEST_GUILESS_MAIN(TstInstances)
#include "tst_instances.moc"
