// The scanner behind TXMLDocument, which builds the tree of one text by the program's lenient rules,
// and the store that holds the nodes of that tree. Used only inside xml/; the rest of the program
// reads documents through TXMLBuffers::ParseXMLCode.
#pragma once

#include "xml/QamXMLProvider.h"

#include <QLoggingCategory>
#include <QString>
#include <cstddef>
#include <exception>
#include <memory>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcXml)

// Every node of one parsed tree, made in blocks of many nodes, the entries of their lists, and the
// text their texts view. A large answer has a node for every few characters, so nodes are neither
// allocated nor freed one by one; the store frees all of them at once, in a flat pass that any depth
// of nesting cannot overflow.
class TXMLNodeStore {
public:
    // text: what the tree is parsed from; the store keeps it while its nodes view it.
    explicit TXMLNodeStore(const QString &text);
    ~TXMLNodeStore();
    TXMLNodeStore(const TXMLNodeStore &) = delete;
    TXMLNodeStore &operator=(const TXMLNodeStore &) = delete;

    const QString &Text() const { return fText; }
    // A new node of this store; the store frees it.
    IXMLNode *NewNode(const QString &localName, IXMLNode *parentNode);
    // The unnamed node whose children are the top-level elements.
    IXMLNode &Root() { return *fRoot; }
    // The empty list's entries become nodes[0, count), all of this store.
    void SetEntries(IXMLNodeList &list, IXMLNode *const *nodes, size_t count);
    // The node's text becomes a view of Text()[from, from + size).
    void SetText(IXMLNode &node, qsizetype from, qsizetype size, TXMLText::TKind kind) const {
        node.fText.View(QStringView(fText).sliced(from, size), kind);
    }
    // Where the store's memory stands: every node and list made after a mark can be taken back to it.
    struct TMark {
        size_t chunks = 0;       // chunks in use
        size_t nodesEnd = 0;     // of the last of them
        size_t entriesStart = 0; // of the last of them
        size_t largeEntries = 0; // lists too long for a chunk
    };
    TMark Mark() const;
    // Destroys every node made since mark and takes their memory and their lists' back, so that the
    // next nodes reuse it. Nothing may refer to those nodes any more.
    void Rewind(const TMark &mark);

    // The name spelled so, shared by every node that carries it. Names are kept for the life of the
    // process (up to a bound, past which a name is an ordinary string again), so that a node's copy is
    // plain data: no reference is counted when a node is made or freed, and a copy a caller keeps
    // stays valid.
    static QString SharedName(QStringView name);

private:
    // Memory handed out in turn from chunks and freed with them: nodes from the start of a chunk,
    // packed, and the lists' entries from its end. A thread keeps the chunks made last for its next
    // stores; lying above the others, they keep the allocator from handing the memory freed below them
    // back to the system, so that parsing answer after answer reuses the same memory instead of having
    // new pages mapped each time. A large tree goes on in chunks of LargeChunk, mapped in large pages
    // where the system offers them: a first touch of memory costs a fault per page, and a large answer's
    // tree is a hundred megabytes.
    class TArena {
    public:
        static constexpr size_t Chunk = 32 * 1024;
        static constexpr size_t LargeChunk = 2 * 1024 * 1024;
        // Small chunks a store takes before it goes on in large ones.
        static constexpr size_t SmallChunks = 32;
        TArena() = default;
        ~TArena();
        TArena(const TArena &) = delete;
        TArena &operator=(const TArena &) = delete;

        void *AllocateNode() {
            if (fChunks.empty() || fChunks.back().nodesEnd + sizeof(IXMLNode) > fChunks.back().entriesStart)
                AddChunk();
            TChunk &chunk = fChunks.back();
            void *memory = chunk.memory + chunk.nodesEnd;
            chunk.nodesEnd += sizeof(IXMLNode);
            return memory;
        }
        // bytes: a multiple of 8, at most Chunk.
        void *AllocateEntries(size_t bytes) {
            if (fChunks.empty() || fChunks.back().nodesEnd + bytes > fChunks.back().entriesStart)
                AddChunk();
            TChunk &chunk = fChunks.back();
            chunk.entriesStart -= bytes;
            return chunk.memory + chunk.entriesStart;
        }
        // f(first node, count) for every chunk, in the order handed out.
        template <typename F>
        void ForEachNodes(F f) const {
            ForEachNodesSince({}, f);
        }
        // The same for the nodes handed out since mark.
        template <typename F>
        void ForEachNodesSince(const TMark &mark, F f) const {
            for (size_t i = mark.chunks == 0 ? 0 : mark.chunks - 1; i < fChunks.size(); ++i) {
                const TChunk &chunk = fChunks[i];
                const size_t from = i + 1 == mark.chunks ? mark.nodesEnd : 0;
                f(std::launder(reinterpret_cast<IXMLNode *>(chunk.memory + from)),
                  (chunk.nodesEnd - from) / sizeof(IXMLNode));
            }
        }
        void Mark(TMark &mark) const;
        // Hands out again what was handed out since mark (the nodes there are already destroyed).
        void Rewind(const TMark &mark);

    private:
        struct TChunk {
            std::byte *memory;
            size_t nodesEnd;     // bytes of nodes from the start
            size_t entriesStart; // where the entries at the end begin
            bool large;          // LargeChunk bytes, mapped on its own; else Chunk bytes from the heap
        };
        void AddChunk();
        static void Release(const TChunk &chunk);

        std::vector<TChunk> fChunks;
    };

    const QString fText;
    TArena fMemory;
    std::vector<std::unique_ptr<std::byte[]>> fLargeEntries; // lists too long for a chunk
    IXMLNode *fRoot;
};

// What an observer of a parse raised: it ends the parse and is to be raised again as it was.
struct TXMLObserverFailure {
    std::exception_ptr error;
};

// Parses the store's text into the root's children (every top-level element). allBuffers: every
// element keeps its raw inner text; otherwise only elements whose content is text (no markup, or
// CDATA) keep it. Malformed text never fails. The one exception is a text whose unclosed elements
// would make the work grow far beyond what its size needs (each unclosed level is scanned again by its
// parent, which doubles the work per level): once the counted work passes a bound of a few tenths of
// a second plus a share per character, EQamError with XMLTooComplexText; the store is then to be
// dropped. observer (may be null) is told of the document element's children and of its imports'
// children as they close (see TXMLRowObserver); what it raises ends the parse as TXMLObserverFailure.
void ParseXMLTree(TXMLNodeStore &store, bool allBuffers, TXMLRowObserver *observer = nullptr);

// Reads the attribute token buffer[start, start + size) into a new node appended to list.
void AddXMLAttribute(IXMLNodeList &list, const QString &buffer, qsizetype start, qsizetype size);

// The message of the error above.
QString XMLTooComplexText();
