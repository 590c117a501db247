// The scanner behind TXMLDocument, which builds the tree of one text by the program's lenient rules,
// and the store that holds the nodes of that tree. Used only inside xml/; the rest of the program
// reads documents through TXMLBuffers::ParseXMLCode.
#pragma once

#include "xml/QamXMLProvider.h"

#include <QLoggingCategory>
#include <QString>
#include <cstddef>
#include <memory>
#include <memory_resource>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcXml)

// Every node of one parsed tree, made in blocks of many nodes, and the memory of their lists. A large
// answer has a node for every few characters, so nodes are neither allocated nor freed one by one;
// the store frees all of them at once, in a flat pass that any depth of nesting cannot overflow. A
// thread keeps a few blocks of the stores it freed for its next ones, so that parsing answer after
// answer reuses the same memory instead of having new pages mapped each time.
class TXMLNodeStore {
public:
    TXMLNodeStore();
    ~TXMLNodeStore();
    TXMLNodeStore(const TXMLNodeStore &) = delete;
    TXMLNodeStore &operator=(const TXMLNodeStore &) = delete;

    // A new node of this store; the store frees it.
    IXMLNode *NewNode(const QString &localName, IXMLNode *parentNode);
    // The unnamed node whose children are the top-level elements.
    IXMLNode &Root() { return *fRoot; }

private:
    static constexpr size_t BlockNodes = 256;
    struct TBlock {
        alignas(IXMLNode) std::byte memory[BlockNodes * sizeof(IXMLNode)];
    };
    using TBlocks = std::vector<std::unique_ptr<TBlock>>;

    // The lists' entries, handed out from blocks in turn and given back only with the store. A list
    // too large for a block gets memory of its own.
    class TListMemory final : public std::pmr::memory_resource {
    public:
        TListMemory() = default;
        ~TListMemory() override;

    private:
        void *do_allocate(size_t bytes, size_t alignment) override;
        void do_deallocate(void *, size_t, size_t) override {}
        bool do_is_equal(const memory_resource &other) const noexcept override { return this == &other; }

        TBlocks fBlocks;
        size_t fUsed = sizeof(TBlock); // bytes handed out of the last block
        std::vector<std::unique_ptr<std::byte[]>> fLarge;
    };

    // Empties a list of a node of this store: its nodes of this store are let go (the store destroys
    // each of them once), any node made on its own that a caller added is freed.
    static void LetGo(IXMLNodeList &list);
    static std::unique_ptr<TBlock> TakeBlock();
    // Keeps blocks for the thread's next stores (up to a few) and frees the rest; empties blocks.
    static void GiveBack(TBlocks &blocks);
    static thread_local TBlocks tSpareBlocks;

    TListMemory fListMemory;
    TBlocks fBlocks;
    size_t fLastBlockNodes = BlockNodes; // nodes made in the last block
    IXMLNode *fRoot;
};

// Parses text into the root's children (every top-level element). allBuffers: every element keeps its
// raw inner text; otherwise only elements whose content is text (no markup, or CDATA) keep it.
// Malformed text never fails. The one exception is a text whose unclosed elements would make the
// work grow far beyond what its size needs (each unclosed level is scanned again by its parent, which
// doubles the work per level): once the counted work passes a bound of a few tenths of a second plus
// a share per character, EQamError with XMLTooComplexText; the store is then to be dropped.
void ParseXMLTree(const QString &text, TXMLNodeStore &store, bool allBuffers);

// Reads the attribute token buffer[start, start + size) into a new node appended to list.
void AddXMLAttribute(IXMLNodeList &list, const QString &buffer, qsizetype start, qsizetype size);

// The message of the error above.
QString XMLTooComplexText();
