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
        QMutex lock;
        QStringList acknowledged; // the firm names the server answered 10 for
        QStringList refused;      // those it answered -306 for
        QStringList unexpected;   // any other answer of a live server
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
                    const bool refuse = n % RefusedEvery == RefusedEvery - 1;
                    const QString name = QStringLiteral("Zapis %1-%2").arg(w).arg(n);
                    TFields fields{{"pfirma", name}};
                    if (refuse)
                        fields.append({QStringLiteral("pprywatny"), QStringLiteral("1e999")});
                    const TReply reply =
                        client.send(QStringLiteral("addcontact"), fields, QStringLiteral("demo@zorvek.local"),
                                    QStringLiteral("demo"));
                    if (reply.http != 200)
                        return; // the server is gone
                    QMutexLocker locked(&lock);
                    if (!refuse && reply.result == 10 && !reply.resultValue.isEmpty())
                        acknowledged << name;
                    else if (refuse && reply.result == -306)
                        refused << name;
                    else
                        unexpected << name + QStringLiteral(": ") + QString::number(reply.result);
                }
            });
        auto count = [&] {
            QMutexLocker locked(&lock);
            return int(acknowledged.size());
        };
        QTRY_VERIFY_WITH_TIMEOUT(count() >= killAfterWrites, 60000);
        ::kill(pid_t(server.pid()), SIGKILL);
        stop = true;
        for (auto &writer : writers)
            writer.join();
        writers.clear();

        const QStringList stored = server.storeColumn(QStringLiteral("SELECT pfirma FROM zv_kontakty WHERE pfirma LIKE ?"),
                                                      {QStringLiteral("Zapis %")});
        QStringList lost;
        for (const QString &name : std::as_const(acknowledged)) {
            if (stored.count(name) != 1)
                lost << name;
        }
        QStringList kept;
        for (const QString &name : std::as_const(refused)) {
            if (stored.contains(name))
                kept << name;
        }
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.mid(0, 5).join(QLatin1String(", "))));
        QVERIFY(!refused.isEmpty() || killAfterWrites < RefusedEvery);
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("%1 of %2 acknowledged writes lost: ")
                                                .arg(lost.size())
                                                .arg(acknowledged.size()) +
                                            lost.mid(0, 5).join(QLatin1String(", "))));
        QVERIFY2(kept.isEmpty(), qPrintable(QStringLiteral("%1 refused writes kept: ").arg(kept.size()) +
                                            kept.mid(0, 5).join(QLatin1String(", "))));
    }
};

QTEST_GUILESS_MAIN(TestDurability)
#include "tst_durability.moc"
