// The server's figures for GET /metrics in the Prometheus text format: commands by name and result
// code, a latency histogram of commands, pages by status, store errors (the failures the log
// reports), connections, and how long writing transactions wait for and hold the store's writers'
// lock. Counting is a relaxed atomic increment on a slot fixed at start (no lock, no allocation per
// request); names come from the command table, so a peer cannot grow the set of series.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zorvek::service {

// A Prometheus histogram of durations: a counter per bucket (upper bounds in seconds, +Inf after
// them), the sum in nanoseconds.
class THistogram {
public:
    static constexpr size_t boundCount = 12;
    using TBounds = std::array<double, boundCount>;
    explicit THistogram(const TBounds &bounds) : fBounds(bounds) {}
    void add(double seconds);
    std::uint64_t count() const;
    void render(QByteArray &text, const char *name, const char *help) const;

private:
    const TBounds &fBounds;
    std::array<std::atomic<std::uint64_t>, boundCount + 1> fBuckets{};
    std::atomic<std::uint64_t> fSumNanoseconds{0};
};

// The writers' lock of the store (PostgreSQL's advisory lock shared by every server process, SQLite's
// write lock): per writing transaction, the wait for it once this process's writer asks for it (a
// process's own writers queue and group before that) and the time it was held, up to the commit's
// answer. Process-wide, as the store records it below any request.
class TStoreLockTimes {
public:
    static constexpr THistogram::TBounds bucketBounds{0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                      0.01,   0.025,   0.05,   0.1,   0.25,   1};
    THistogram wait{bucketBounds};
    THistogram hold{bucketBounds};
};
TStoreLockTimes &storeLockTimes();

// One writing transaction's lock times: asked() before the lock is requested, acquired() once it is
// held, released() once the transaction ended (committed or rolled back).
class TLockTimer {
public:
    void asked();
    void acquired();
    void released();

private:
    std::int64_t fAsked = 0;    // steady-clock nanoseconds; 0: not asked
    std::int64_t fAcquired = 0; // 0: not held
};

class TMetrics {
public:
    TMetrics();

    // A command answered; seconds < 0: refused before it ran (not in the latency histogram).
    void countCommand(const QString &command, int code, double seconds);
    void countPage(int status);
    void connectionOpened() { fOpenConnections.fetch_add(1, std::memory_order_relaxed); }
    void connectionClosed() { fOpenConnections.fetch_sub(1, std::memory_order_relaxed); }
    void connectionRefused() { fRefusedConnections.fetch_add(1, std::memory_order_relaxed); }
    void handshakeFailed() { fFailedHandshakes.fetch_add(1, std::memory_order_relaxed); }

    QByteArray render() const;

    // Upper bounds of the latency buckets, in seconds (+Inf follows).
    static constexpr THistogram::TBounds bucketBounds{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                      0.1,   0.25,   0.5,   1,    2.5,   10};

private:
    using TCounter = std::atomic<std::uint64_t>;

    std::vector<QByteArray> fCommandNames;  // the known commands, then "other" (unknown or missing)
    QHash<QString, int> fCommandIndex;      // read-only after construction
    std::unique_ptr<TCounter[]> fByCommand; // [command][code slot]
    THistogram fDurations{bucketBounds};
    std::array<TCounter, 6> fPagesByClass{}; // by status / 100, 0: anything else
    std::atomic<std::int64_t> fOpenConnections{0};
    TCounter fRefusedConnections{0};
    TCounter fFailedHandshakes{0};
};

} // namespace zorvek::service
