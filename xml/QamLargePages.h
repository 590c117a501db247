// Memory for the few very large blocks of a server answer (its text, its tree), mapped in large pages
// where the system offers them. The first touch of each page of new memory costs a fault, and on some
// machines a fault costs as much as copying the page many times over, so a block of many megabytes is
// asked for in pages of two megabytes instead of four kilobytes.
#pragma once

#include <QByteArray>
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

// A UTF-8 text decoded piece by piece as its bytes come, so that a large answer's bytes never pile up
// beside its text, which grows in memory advised for large pages. The text is the one QString::fromUtf8
// makes of all the bytes at once (a leading byte order mark dropped, each invalid byte replaced): the
// bytes are cut only just before a byte below 0x80, which no sequence of that decoding reads past.
class TUtf8TextAssembler {
public:
    // dropUnfinishedEnd: a sequence the bytes end in the middle of is dropped, as a QStringDecoder
    // without flags given all the bytes leaves it, instead of being replaced.
    explicit TUtf8TextAssembler(bool dropUnfinishedEnd = false);
    // About bytes more are coming: when they are many, the text takes room for them now, in one block
    // advised for large pages, so that it need not grow (a large block that grows may be moved).
    void Reserve(qsizetype bytes);
    void Append(QByteArrayView bytes);
    // The whole text; the assembler starts again empty.
    QString Finish();

private:
    void Decode(QByteArrayView bytes, bool last = false);

    const bool fDropUnfinishedEnd;
    QString fText;
    QByteArray fHeld; // the bytes from the last one below 0x80 on, not decoded yet
};
