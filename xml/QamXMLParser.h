// The scanner behind TXMLDocument: builds the tree of one text by the program's lenient rules. Used
// only inside xml/; the rest of the program reads documents through TXMLBuffers::ParseXMLCode.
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
// the store frees all of them at once, in a flat pass that any depth of nesting cannot overflow.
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

    std::pmr::monotonic_buffer_resource fListMemory; // entries of every node's two lists
    std::vector<std::unique_ptr<TBlock>> fBlocks;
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
