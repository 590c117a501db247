// The server's figures for GET /metrics in the Prometheus text format: commands by name and result
// code, a latency histogram of commands, pages by status, store errors (the failures the log reports), connections. Counting is a
// relaxed atomic increment on a slot fixed at start (no lock, no allocation per request); names
// come from the command table, so a peer cannot grow the set of series.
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
    static constexpr std::array<double, 12> bucketBounds{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                         0.1,   0.25,   0.5,   1,    2.5,   10};

private:
    using TCounter = std::atomic<std::uint64_t>;

    std::vector<QByteArray> fCommandNames;  // the known commands, then "other" (unknown or missing)
    QHash<QString, int> fCommandIndex;      // read-only after construction
    std::unique_ptr<TCounter[]> fByCommand; // [command][code slot]
    std::array<TCounter, bucketBounds.size() + 1> fBuckets{};
    TCounter fDurationMicroseconds{0};
    std::array<TCounter, 6> fPagesByClass{}; // by status / 100, 0: anything else
    std::atomic<std::int64_t> fOpenConnections{0};
    TCounter fRefusedConnections{0};
    TCounter fFailedHandshakes{0};
};

} // namespace zorvek::service
