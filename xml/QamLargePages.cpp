// Large pages through mmap and madvise; where madvise has no large pages, plain pages.
#include "xml/QamLargePages.h"

#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace {

// Blocks below this are left to the allocator as they are.
constexpr size_t AdvisedFrom = 4 * LargePageSize;
// A block at least this large is mapped on its own by the allocator, whatever its thresholds have grown
// to (they stop at 32 MB), so that growing it never copies it.
constexpr size_t MappedOnItsOwn = 64 * 1024 * 1024;
// Characters a reserved text keeps beyond what its bytes make, for the room each piece's decoder asks.
constexpr qsizetype ReserveSlack = 64;

std::atomic<size_t> gMapped{0};

} // namespace

void *MapLargePages(size_t bytes) {
    // Mapped with one large page to spare, then cut to an aligned run.
    const size_t mapped = bytes + LargePageSize;
    void *memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t aligned = (start + LargePageSize - 1) & ~std::uintptr_t(LargePageSize - 1);
    if (aligned > start)
        munmap(memory, aligned - start);
    if (const size_t tail = start + mapped - (aligned + bytes))
        munmap(reinterpret_cast<void *>(aligned + bytes), tail);
    AdviseLargePages(reinterpret_cast<void *>(aligned), bytes);
    gMapped += bytes;
    return reinterpret_cast<void *>(aligned);
}

void UnmapLargePages(void *memory, size_t bytes) {
    munmap(memory, bytes);
    gMapped -= bytes;
}

size_t MappedLargePageBytes() {
    return gMapped;
}

void AdviseLargePages(void *memory, size_t bytes) {
#ifdef MADV_HUGEPAGE
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t from = (start + LargePageSize - 1) & ~std::uintptr_t(LargePageSize - 1);
    const std::uintptr_t to = (start + bytes) & ~std::uintptr_t(LargePageSize - 1);
    // A refusal only leaves the pages small.
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
    Q_UNUSED(memory);
    Q_UNUSED(bytes);
#endif
}

QString DecodeLargeText(QStringDecoder &decoder, QByteArrayView bytes) {
    const qsizetype space = decoder.requiredSpace(bytes.size());
    if (size_t(space) * sizeof(QChar) < AdvisedFrom)
        return decoder.decode(bytes);
    QString text(space, Qt::Uninitialized);
    QChar *const begin = text.data();
    AdviseLargePages(begin, size_t(space) * sizeof(QChar));
    const QChar *const end = decoder.appendToBuffer(begin, bytes);
    text.resize(end - begin);
    return text;
}

TUtf8TextAssembler::TUtf8TextAssembler(bool dropUnfinishedEnd) : fDropUnfinishedEnd(dropUnfinishedEnd) {}

void TUtf8TextAssembler::Append(QByteArrayView bytes) {
    const auto isAscii = [](char c) { return uchar(c) < 0x80; };
    const auto first = std::find_if(bytes.begin(), bytes.end(), isAscii);
    if (first == bytes.end()) {
        fHeld.append(bytes);
        return;
    }
    const qsizetype from = first - bytes.begin();
    qsizetype last = bytes.size() - 1;
    while (!isAscii(bytes[last]))
        --last;
    if (fHeld.isEmpty()) {
        Decode(bytes.first(from));
    } else {
        fHeld.append(bytes.first(from));
        Decode(fHeld);
    }
    Decode(bytes.sliced(from, last - from));
    fHeld = bytes.sliced(last).toByteArray();
}

void TUtf8TextAssembler::Reserve(qsizetype bytes) {
    // Every piece is decoded into the room its decoder asks for, a few characters more than it makes.
    const QStringDecoder decoder(QStringDecoder::Utf8);
    const qsizetype needed = fText.size() + decoder.requiredSpace(fHeld.size() + bytes) + ReserveSlack;
    // Room for a few more bytes is left to the growth of Decode, which doubles.
    if (size_t(bytes) * sizeof(QChar) < AdvisedFrom || needed <= fText.capacity())
        return;
    fText.reserve(needed);
    const size_t kept = size_t(fText.capacity()) * sizeof(QChar);
    if (kept >= AdvisedFrom)
        AdviseLargePages(fText.data(), kept);
}

QString TUtf8TextAssembler::Finish() {
    Decode(fHeld, true);
    fHeld.clear();
    return std::exchange(fText, QString());
}

void TUtf8TextAssembler::Decode(QByteArrayView bytes, bool last) {
    if (bytes.isEmpty())
        return;
    // Each piece is decoded as a whole text: only the first may lose a byte order mark, every later one
    // opens with a byte below 0x80, and only the last may end in the middle of a sequence.
    QStringDecoder decoder(QStringDecoder::Utf8, last && fDropUnfinishedEnd
                                                     ? QStringDecoder::Flag::Default
                                                     : QStringDecoder::Flag::Stateless);
    const qsizetype size = fText.size();
    const qsizetype needed = size + decoder.requiredSpace(bytes.size());
    if (needed > fText.capacity()) {
        // Doubled, as the text would grow itself, and not advised for large pages: a block of large
        // pages that has to move is copied, the old pages resident meanwhile. A block the allocator takes
        // from its heap is copied to grow too, so past a few megabytes the text moves once into a block
        // mapped on its own, which later grows where it lies or is moved without a copy.
        qsizetype capacity = std::max(needed, 2 * fText.capacity());
        if (size_t(capacity) * sizeof(QChar) >= AdvisedFrom)
            capacity = std::max<qsizetype>(capacity, MappedOnItsOwn / sizeof(QChar));
        fText.reserve(capacity);
    }
    fText.resize(needed);
    QChar *const begin = fText.data();
    const QChar *const end = decoder.appendToBuffer(begin + size, bytes);
    fText.resize(end - begin);
}
