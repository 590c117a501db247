// Counting and the Prometheus text exposition of the server's figures.
#include "service/Metrics.h"

#include "service/Commands.h"
#include "service/Logging.h"

#include <algorithm>
#include <chrono>

namespace zorvek::service {

namespace {

// The result codes the server answers; any other lands in the last slot, "other".
constexpr std::array<int, 12> knownCodes{
    result::success,     result::unknownCommand, result::noRight,        result::notFound,
    result::notLoggedIn, result::wrongLogin,     result::formInvalid,    result::notActivated,
    result::transferFailed, result::versionUnsupported, result::versionUpdate, result::serverMessage};
// One slot more than the known codes, for "other": 12 codes give 13 slots per command.
constexpr size_t codeSlots = knownCodes.size() + 1;

// The slot is the code's position in knownCodes. For a code not listed there std::find returns the
// end, which is 12, the slot of "other".
size_t codeSlot(int code) {
    return size_t(std::find(knownCodes.begin(), knownCodes.end(), code) - knownCodes.begin());
}

// Writes one sample, as in name{labels} 5. Labels come ready-made with their quotes, and nothing
// is escaped here; empty labels leave the braces out.
void addLine(QByteArray &text, const QByteArray &name, const QByteArray &labels, std::uint64_t value) {
    text += name;
    if (!labels.isEmpty())
        text += '{' + labels + '}';
    text += ' ' + QByteArray::number(qulonglong(value)) + '\n';
}

void addHeader(QByteArray &text, const char *name, const char *type, const char *help) {
    text += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

// Only differences between two readings mean anything. The steady clock never goes back, so a
// change of the system time cannot distort a measured span.
std::int64_t steadyNanoseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

} // namespace

void THistogram::add(double seconds) {
    // A negative time counts as 0, since converting a negative double to the unsigned sum below
    // would be undefined.
    seconds = std::max(0.0, seconds);
    // Finds the first bound not below the value, so a bound belongs to its own bucket, as "le"
    // demands. With bounds 0.1 and 0.5, a value of 0.1 goes to bucket 0, 0.2 to bucket 1 and 3 to
    // bucket 2, the one past the last bound. The bounds must ascend, and there must be one bucket
    // more than bounds.
    const auto bucket = std::lower_bound(fBounds.begin(), fBounds.end(), seconds) - fBounds.begin();
    fBuckets[size_t(bucket)].fetch_add(1, std::memory_order_relaxed);
    // Whole nanoseconds let the sum be an integer atomic: 0.0025 s adds 2500000.
    fSumNanoseconds.fetch_add(std::uint64_t(seconds * 1e9), std::memory_order_relaxed);
}

std::uint64_t THistogram::count() const {
    std::uint64_t sum = 0;
    for (const auto &bucket : fBuckets)
        sum += bucket.load(std::memory_order_relaxed);
    return sum;
}

void THistogram::render(QByteArray &text, const char *name, const char *help) const {
    addHeader(text, name, "histogram", help);
    const QByteArray base(name);
    // The buckets are stored separately and added up only here: 3, 2 and 1 are written as 3, 5 and
    // 6. The count is this same running total, so it equals the "+Inf" bucket even while other
    // threads are adding.
    std::uint64_t cumulative = 0;
    for (size_t i = 0; i < fBuckets.size(); ++i) {
        cumulative += fBuckets[i].load(std::memory_order_relaxed);
        const QByteArray bound = i < fBounds.size() ? QByteArray::number(fBounds[i], 'g', 6) : "+Inf";
        addLine(text, base + "_bucket", "le=\"" + bound + '"', cumulative);
    }
    text += base + "_sum " +
            QByteArray::number(double(fSumNanoseconds.load(std::memory_order_relaxed)) / 1e9, 'f', 9) + '\n';
    addLine(text, base + "_count", {}, cumulative);
}

TStoreLockTimes &storeLockTimes() {
    // Built on first use, which C++ makes thread-safe, and shared by all lock timers of the
    // process.
    static TStoreLockTimes times;
    return times;
}

// The calls go asked, acquired, released, and 0 in a field means that step is not pending. Asking
// again drops a hold that was never released, without recording it.
void TLockTimer::asked() {
    fAsked = steadyNanoseconds();
    fAcquired = 0;
}

void TLockTimer::acquired() {
    if (!fAsked)
        return;
    fAcquired = steadyNanoseconds();
    storeLockTimes().wait.add(double(fAcquired - fAsked) / 1e9);
    // Cleared so that a second call records no second wait.
    fAsked = 0;
}

void TLockTimer::released() {
    // Without an acquired lock there is nothing to measure, so a release may be reported twice or
    // after a failed attempt.
    if (!fAcquired)
        return;
    storeLockTimes().hold.add(double(steadyNanoseconds() - fAcquired) / 1e9);
    fAcquired = 0;
}

TMetrics::TMetrics() {
    for (const TCommand &command : allCommands()) {
        // The index is taken before the name is appended, so it is the name's position and thus
        // its row in the table.
        fCommandIndex.insert(QString::fromLatin1(command.name), int(fCommandNames.size()));
        fCommandNames.emplace_back(command.name);
    }
    // Must stay last: countCommand falls back to the last row for a name it does not find.
    fCommandNames.emplace_back("other");
    // One flat table with a row per command and codeSlots counters in each; make_unique starts
    // them at zero.
    fByCommand = std::make_unique<TCounter[]>(fCommandNames.size() * codeSlots);
}

void TMetrics::countCommand(const QString &command, int code, double seconds) {
    // Unknown names share the row "other", so names made up by clients cannot add label values.
    // Row 2 with slot 5 is counter 2 * 13 + 5 = 31.
    const size_t row = size_t(fCommandIndex.value(command, int(fCommandNames.size()) - 1));
    fByCommand[row * codeSlots + codeSlot(code)].fetch_add(1, std::memory_order_relaxed);
    // A negative time means no duration is known: the command is counted but left out of the
    // histogram.
    if (seconds >= 0)
        fDurations.add(seconds);
}

void TMetrics::countPage(int status) {
    const int statusClass = status / 100;
    // 404 gives class 4. A status outside 100 to 599 goes to slot 0, which render does not print.
    fPagesByClass[statusClass > 0 && statusClass < 6 ? size_t(statusClass) : 0].fetch_add(
        1, std::memory_order_relaxed);
}

QByteArray TMetrics::render() const {
    // Each counter is read on its own while others may be counting, so the figures are not a
    // snapshot of one moment.
    const auto load = [](const TCounter &counter) { return counter.load(std::memory_order_relaxed); };
    QByteArray text;
    addHeader(text, "zorvek_commands_total", "counter", "Commands answered, by command and result code.");
    for (size_t row = 0; row < fCommandNames.size(); ++row) {
        for (size_t slot = 0; slot < codeSlots; ++slot) {
            const std::uint64_t value = load(fByCommand[row * codeSlots + slot]);
            // Pairs of command and code that never occurred are left out, which keeps the output
            // short.
            if (value == 0)
                continue;
            const QByteArray code = slot < knownCodes.size() ? QByteArray::number(knownCodes[slot]) : "other";
            addLine(text, "zorvek_commands_total", "command=\"" + fCommandNames[row] + "\",code=\"" + code + '"',
                    value);
        }
    }
    fDurations.render(text, "zorvek_command_duration_seconds",
                      "Time from a command read whole to its answer built.");
    addHeader(text, "zorvek_pages_total", "counter", "Other HTTP requests (pages, downloads), by status class.");
    for (size_t statusClass = 1; statusClass < fPagesByClass.size(); ++statusClass)
        addLine(text, "zorvek_pages_total", "status=\"" + QByteArray::number(qulonglong(statusClass)) + "xx\"",
                load(fPagesByClass[statusClass]));
    addHeader(text, "zorvek_store_errors_total", "counter",
              "Failures of the store and other internal failures, each a warning or error in the log.");
    addLine(text, "zorvek_store_errors_total", {}, loggedFailures());
    addHeader(text, "zorvek_open_connections", "gauge", "Connections open now.");
    // Written without addLine because this gauge is signed and addLine takes unsigned values.
    text += "zorvek_open_connections " +
            QByteArray::number(qlonglong(fOpenConnections.load(std::memory_order_relaxed))) + '\n';
    addHeader(text, "zorvek_refused_connections_total", "counter",
              "Connections closed at once by the per-address or total cap.");
    addLine(text, "zorvek_refused_connections_total", {}, load(fRefusedConnections));
    addHeader(text, "zorvek_failed_tls_handshakes_total", "counter", "TLS handshakes that failed or timed out.");
    addLine(text, "zorvek_failed_tls_handshakes_total", {}, load(fFailedHandshakes));
    // These two histograms belong to the whole process, not to this object.
    storeLockTimes().wait.render(text, "zorvek_store_write_lock_wait_seconds",
                                 "Wait of a writing transaction for the store's writers' lock.");
    storeLockTimes().hold.render(text, "zorvek_store_write_lock_hold_seconds",
                                 "Time a writing transaction held the store's writers' lock, up to its end.");
    return text;
}

} // namespace zorvek::service
