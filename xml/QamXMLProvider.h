// The program's own lenient XML tree: elements with lower-cased names, their attributes as nodes of
// a second list, and each element's raw inner text. Every server response is read through it, so it
// is built for large flat documents: a parsed tree's texts are views into the one parsed text, its
// names are shared, and its nodes and lists live in blocks owned by their document rather than in an
// allocation each, so that a node is small and making it takes no reference count. The scanning rules
// live in QamXMLParser.cpp.
#pragma once

#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

class IXMLNode;
class TXMLNodeStore;

// The text of a node: its own text, or (in a parsed tree) a view into the text its document parsed,
// valid while the document is. A copy always owns its characters, so a text taken from a node stays
// valid after its document is gone. The CDATA markers of element content and the three entities of
// attribute values are removed when the text is read, so parsing never copies text.
class TXMLText {
public:
    enum TKind : quint8 {
        Plain,    // the text as it stands
        CData,    // element content: every "<![CDATA[" and "]]>" (any case) dropped on reading
        Entities, // attribute value: "&gt;", "&lt;", "&nbsp;" (any case) decoded on reading, in that order
    };

    TXMLText() = default;
    explicit TXMLText(const QString &text, TKind kind = Plain);
    TXMLText(const TXMLText &other);
    TXMLText(TXMLText &&other) noexcept;
    TXMLText &operator=(const TXMLText &other);
    TXMLText &operator=(TXMLText &&other) noexcept;
    ~TXMLText() { Release(); }

    // The text as the program reads it.
    QString toString() const;
    // The text as it stands in the parsed text (CDATA markers and entities not yet removed).
    QStringView Raw() const {
        return fOwns ? QStringView(*fOwned) : QStringView(fView, static_cast<qsizetype>(fSize));
    }
    TKind Kind() const { return fKind; }
    bool isEmpty() const;

    friend bool operator==(const TXMLText &text, QStringView other);
    friend bool operator!=(const TXMLText &text, QStringView other) { return !(text == other); }

private:
    friend class TXMLNodeStore;
    // Becomes a view into a text that outlives this one (the store's copy of the parsed text).
    void View(QStringView slice, TKind kind) {
        Q_ASSERT(size_t(slice.size()) <= size_t(UINT32_MAX));
        Release();
        fView = slice.utf16();
        fSize = static_cast<quint32>(slice.size());
        fKind = kind;
    }
    void Release() {
        if (fOwns)
            delete fOwned;
        fOwns = false;
    }

    // A parsed tree holds a text in every node, nearly always a view: sixteen bytes, the characters
    // of a text of its own kept apart (a text of a node made by the program, or a copy).
    union {
        const char16_t *fView = nullptr; // characters viewed, owned elsewhere
        QString *fOwned;                 // the text's own characters, while fOwns
    };
    quint32 fSize = 0; // characters of fView
    TKind fKind = Plain;
    bool fOwns = false; // fOwned, not fView, holds the text
};

// The entries of a node list: a growable array of owned nodes with the few members of std::vector
// that callers use. A parsed list's entries lie in its document's store; they move to the heap only
// when the list grows. Until a caller may have changed them (any access that is not const), they are
// known to be nodes of the store alone, which a store then frees without looking at them.
class TXMLNodeEntries {
public:
    using value_type = std::unique_ptr<IXMLNode>;
    using iterator = value_type *;
    using const_iterator = const value_type *;

    TXMLNodeEntries() = default;
    // Nodes of a store are only let go, which leaves nothing to do for entries known to be such.
    ~TXMLNodeEntries() {
        if (fData && !fOnlyStoreNodes)
            Free();
    }
    TXMLNodeEntries(const TXMLNodeEntries &) = delete;
    TXMLNodeEntries &operator=(const TXMLNodeEntries &) = delete;

    size_t size() const { return fSize; }
    bool empty() const { return fSize == 0; }
    iterator begin() { return Changeable(); }
    iterator end() { return Changeable() + fSize; }
    const_iterator begin() const { return fData; }
    const_iterator end() const { return fData + fSize; }
    value_type &operator[](size_t index) { return Changeable()[index]; }
    const value_type &operator[](size_t index) const { return fData[index]; }
    value_type &front() { return Changeable()[0]; }
    value_type &back() { return Changeable()[fSize - 1]; }

    void push_back(value_type node);
    void emplace_back(value_type node) { push_back(std::move(node)); }
    iterator erase(const_iterator at);
    void clear();

    // Whether every entry is still a node of the store that set them (see TXMLNodeStore::SetEntries).
    bool OnlyStoreNodes() const { return fOnlyStoreNodes; }

private:
    friend class TXMLNodeStore;
    friend class IXMLNodeList;
    friend class IXMLNode;
    void Free();
    value_type *Changeable() {
        fOnlyStoreNodes = 0;
        return fData;
    }

    // Lists are part of every node, so the few facts a list and its node need beside the entries
    // share the bits that the size and the capacity leave (a list holds fewer than 2^29 entries).
    value_type *fData = nullptr;
    quint32 fSize : 29 = 0;
    quint32 fRole : 2 = 0;          // which list of which node this is (IXMLNodeList::TRole)
    quint32 fHolderInStore : 1 = 0; // in a node's children: the node was made by a store
    quint32 fCapacity : 30 = 0;
    quint32 fInStore : 1 = 0;        // fData is its store's memory, not the list's
    quint32 fOnlyStoreNodes : 1 = 0; // as the store set them
};

// The children or the attributes of one node, in document order.
class IXMLNodeList {
public:
    // A list of no node.
    IXMLNodeList() = default;
    IXMLNodeList(const IXMLNodeList &) = delete;
    IXMLNodeList &operator=(const IXMLNodeList &) = delete;

    int GetCount() const { return static_cast<int>(fLista.size()); }
    // Null when index is below 0 or not below the count.
    IXMLNode *GetNode(int index) const;
    // The first node whose name equals name exactly (element names are lower case).
    IXMLNode *FindNode(QStringView name) const;
    // The first node named name whose attribute attributeName is not empty and equals value exactly.
    IXMLNode *FindNode(QStringView name, QStringView attributeName, QStringView value) const;
    // Appends the node; the list owns it from now on.
    void Add(std::unique_ptr<IXMLNode> node);
    // Reads one attribute token (name=value, name='value', or a bare name) into a new attribute node.
    void AddParse(const QString &token);
    // The node this list belongs to; null for a list of no node.
    IXMLNode *ParentNode() const;

    TXMLNodeEntries fLista; // the nodes, owned

private:
    friend class IXMLNode;
    // A node's lists find their node from where they lie in it rather than by a pointer of their own.
    enum TRole : quint8 { OfNoNode, ChildrenOfNode, AttributesOfNode };
    explicit IXMLNodeList(TRole role) { fLista.fRole = role; }
};

// One element or one attribute. A node owns its children and attributes, so a tree is freed from its
// root (without recursion, so that any depth is freed safely). The nodes of a parsed tree belong to
// their document's store: deleting one of them leaves it to the store, which frees all of them at
// once when the document lets its tree go, so such a node must not outlive its document.
class IXMLNode {
public:
    explicit IXMLNode(const QString &localName = QString(), IXMLNode *parentNode = nullptr)
        : fLocalName(localName), fParentNode(parentNode) {}
    ~IXMLNode() {
        if (!fChildNodes.fLista.empty() && !fChildNodes.fLista.OnlyStoreNodes())
            FreeChildren();
    }
    IXMLNode(const IXMLNode &) = delete;
    IXMLNode &operator=(const IXMLNode &) = delete;
    // A node made on its own comes from the heap; deleting it frees it, while deleting a node of a
    // store leaves it to its store.
    static void *operator new(std::size_t size);
    void operator delete(IXMLNode *node, std::destroying_delete_t);

    // The value of the first attribute named name (exactly), else Def.
    QString getAttributesDef(QStringView name, const QString &Def) const;
    QString getAttributes(QStringView name) const { return getAttributesDef(name, QString()); }
    // The next child of the same parent, whatever its name; null for the last.
    IXMLNode *NextSibling() const { return fNextNode; }
    // fText as the program reads it.
    QString Text() const { return fText.toString(); }

    // A large answer's tree has a node for every few characters, so every eight bytes of a node
    // count: the lists hold no pointer to their node, and the node's one flag lies in a spare bit of
    // its children list. Child elements, then attributes (name in fLocalName, value in fText):
    IXMLNodeList fChildNodes{IXMLNodeList::ChildrenOfNode};
    IXMLNodeList fAttributesNodes{IXMLNodeList::AttributesOfNode};
    QString fLocalName;              // element name lower-cased; attribute name as written
    TXMLText fText;                  // element's raw inner text, or the attribute's value
    IXMLNode *fParentNode = nullptr; // containing element (an attribute's: its element)
    IXMLNode *fNextNode = nullptr;   // next child of the same parent

private:
    friend class TXMLNodeStore;
    struct TInStore {};
    IXMLNode(TInStore, const QString &localName, IXMLNode *parentNode)
        : fLocalName(localName), fParentNode(parentNode) {
        fChildNodes.fLista.fHolderInStore = 1;
    }
    // Made by a store, which frees it.
    bool InStore() const { return fChildNodes.fLista.fHolderInStore; }

    // Frees the descendants made on their own, without recursion.
    void FreeChildren();
};

// Told, while a text is parsed, of the children of the document element and of the children of its
// `import` elements as each one closes with its whole subtree, so that a large answer can be applied
// piece by piece while it is read instead of after its whole tree was built.
class TXMLRowObserver {
public:
    virtual ~TXMLRowObserver() = default;
    // child, whose parent is import (an `import` child of the document element), has closed. true: the
    // observer is done with it, and it is not kept: import ends up with only the children not taken, and
    // the memory of the child's nodes is reused for the next ones.
    virtual bool ImportChildClosed(const IXMLNode &import, const IXMLNode &child) = 0;
    // A child of the document element has closed (an import with the children not taken).
    virtual void DocumentChildClosed(const IXMLNode &child) = 0;
};

// One XML text and, while active, its tree. Several top-level elements are kept; the first one is
// the document element.
class TXMLDocument {
public:
    TXMLDocument();
    ~TXMLDocument();
    TXMLDocument(const TXMLDocument &) = delete;
    TXMLDocument &operator=(const TXMLDocument &) = delete;

    // true: parses fCode (loading fFileName first when fCode is empty); an empty text leaves the
    // document inactive. false: frees the tree. Raises EQamError only when a text would make the
    // work grow far beyond what the size of the text needs (see QamXMLParser.h), and what fRowObserver
    // raises, as it raised it (RowObserverFailed() then tells so).
    void setActive(bool value);
    bool Active() const { return fActive; }
    bool RowObserverFailed() const { return fRowObserverFailed; }
    // Stores the name and reads the file into fCode: as UTF-8, or in the system's 8-bit encoding
    // when it is not valid UTF-8. Raises EQamError when the file cannot be read.
    void LoadFromFile(const QString &fileName);
    // The unnamed node that owns every top-level element; null while inactive.
    IXMLNode *RootElement() const { return fRootElement; }

    QString fFileName;                       // file the text was read from, if any
    QString fCode;                           // the XML text
    bool fAllBuffers = true;                 // every element keeps its content, not only text content
    IXMLNode *fDocumentElement = nullptr;    // first top-level element, owned through the root
    TXMLRowObserver *fRowObserver = nullptr; // told of the rows while parsing; borrowed, may be null

private:
    bool fActive = false;
    bool fRowObserverFailed = false;       // the last parse ended by an error of fRowObserver
    std::unique_ptr<TXMLNodeStore> fNodes; // every node of the tree while active
    IXMLNode *fRootElement = nullptr;      // the store's root
};
