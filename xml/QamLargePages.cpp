// Large pages through mmap and madvise; where madvise has no large pages, plain pages.
#include "xml/QamLargePages.h"

#include <QStringDecoder>
#include <atomic>
#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace {

// Blocks below this are left to the allocator as they are.
constexpr size_t AdvisedFrom = 4 * LargePageSize;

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
