// zorvek-server killed with SIGKILL while clients write: every write the server acknowledged (result
// 10 with the new id) is in the store afterwards, whichever moment the kill came. Enough writers
// run at once for the server to group their commands into shared transactions, and some of them
// send writes the server refuses: a refused member of a group leaves nothing behind and takes
// nothing of the others with it.

#include "ServiceClient.h"

#include <QMutex>
#include <QScopeGuard>
#include <QTest>

#include <signal.h>

#include <atomic>
#include <thread>

class TestDurability : public QObject {
    Q_OBJECT

private slots:
    void killUnderLoadLosesNoAcknowledgedWrite_data() {
        QTest::addColumn<int>("killAfterWrites");
        QTest::newRow("first write") << 1;
        QTest::newRow("after 50") << 50;
        QTest::newRow("after 400") << 400;
    }
    void killUnderLoadLosesNoAcknowledgedWrite() {
        QFETCH(int, killAfterWrites);
        TServerProcess server;
        QVERIFY(server.start({QStringLiteral("--demo")}));

        constexpr int Writers = 12;
        constexpr int RefusedEvery = 5; // every fifth write of a writer is one the server refuses
        TWriteTally tally;
        std::atomic<bool> stop{false};
        std::vector<std::thread> writers;
        // Also when a check below fails: the server is killed and the writers joined.
        const auto finish = qScopeGuard([&] {
            if (writers.empty())
                return;
            ::kill(pid_t(server.pid()), SIGKILL);
            stop = true;
            for (auto &writer : writers)
                writer.join();
        });
        for (int w = 0; w < Writers; ++w)
            writers.emplace_back([&, w] {
                TApiClient client(server.apiUrl());
                for (int n = 0; !stop && n < 2000; ++n) {
                    if (!tally.write(client, QStringLiteral("demo@zorvek.local"), w, n, RefusedEvery))
                        return; // the server is gone
                }
            });
        QTRY_VERIFY_WITH_TIMEOUT(tally.acknowledgedCount() >= killAfterWrites, 60000);
        ::kill(pid_t(server.pid()), SIGKILL);
        stop = true;
        for (auto &writer : writers)
            writer.join();
        writers.clear();

        const QStringList stored = server.storeColumn(QStringLiteral("SELECT pfirma FROM zv_kontakty WHERE pfirma LIKE ?"),
                                                      {QStringLiteral("Zapis %")});
        QVERIFY(!tally.refused.isEmpty() || killAfterWrites < RefusedEvery);
        const QString failure = tally.compare(stored);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

QTEST_GUILESS_MAIN(TestDurability)
#include "tst_durability.moc"
