// Memory for the few very large blocks of a server answer (its text, its tree), mapped in large pages
// where the system offers them. The first touch of each page of new memory costs a fault, and on some
// machines a fault costs as much as copying the page many times over, so a block of many megabytes is
// asked for in pages of two megabytes instead of four kilobytes.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstddef>

class QStringDecoder;

// The size of one large page, and the alignment of what MapLargePages returns.
constexpr size_t LargePageSize = 2 * 1024 * 1024;

// bytes (a multiple of LargePageSize) of new zeroed memory aligned to LargePageSize; throws
// std::bad_alloc when there is none. Freed by UnmapLargePages with the same size.
void *MapLargePages(size_t bytes);
void UnmapLargePages(void *memory, size_t bytes);
// The bytes MapLargePages has handed out and not yet taken back, in the whole process (they are not
// the allocator's, so its statistics leave them out).
size_t MappedLargePageBytes();

// Asks that the whole large pages inside [memory, memory + bytes), not yet touched, be mapped as such.
void AdviseLargePages(void *memory, size_t bytes);

// bytes decoded by decoder into a new text whose memory is advised for large pages when it is large.
QString DecodeLargeText(QStringDecoder &decoder, QByteArrayView bytes);
