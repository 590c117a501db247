// Members of the XML tree: texts read from their slices, lookups by name, freeing of deep trees
// without recursion, and the document that loads and parses a text.
#include "xml/QamXMLProvider.h"

#include "util/QamError.h"
#include "xml/QamXMLParser.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <type_traits>

TXMLText::TXMLText(const QString &text, TKind kind) : fKind(kind) {
    // An empty text needs no characters of its own.
    if (!text.isEmpty()) {
        fOwned = new QString(text);
        fOwns = true;
    }
}

TXMLText::TXMLText(const TXMLText &other) : fKind(other.fKind) {
    // A view is copied into characters of the copy's own, so that the copy outlives the parsed text.
    if (!other.Raw().isEmpty()) {
        fOwned = new QString(other.fOwns ? *other.fOwned : other.Raw().toString());
        fOwns = true;
    }
}

TXMLText::TXMLText(TXMLText &&other) noexcept : fSize(other.fSize), fKind(other.fKind), fOwns(other.fOwns) {
    fView = other.fView; // either member of the union: the pointer moves as it is
    other.fView = nullptr;
    other.fSize = 0;
    other.fOwns = false;
}

TXMLText &TXMLText::operator=(const TXMLText &other) {
    if (this != &other)
        *this = TXMLText(other);
    return *this;
}

TXMLText &TXMLText::operator=(TXMLText &&other) noexcept {
    if (this != &other) {
        Release();
        fView = other.fView;
        fSize = other.fSize;
        fKind = other.fKind;
        fOwns = other.fOwns;
        other.fView = nullptr;
        other.fSize = 0;
        other.fOwns = false;
    }
    return *this;
}

QString TXMLText::toString() const {
    if (Raw().isEmpty())
        return QString();
    QString text = fOwns ? *fOwned : Raw().toString();
    switch (fKind) {
    case Plain:
        break;
    case CData:
        text.replace(QLatin1String("<![CDATA["), QString(), Qt::CaseInsensitive);
        text.replace(QLatin1String("]]>"), QString(), Qt::CaseInsensitive);
        break;
    case Entities:
        text.replace(QLatin1String("&gt;"), QLatin1String(">"), Qt::CaseInsensitive);
        text.replace(QLatin1String("&lt;"), QLatin1String("<"), Qt::CaseInsensitive);
        text.replace(QLatin1String("&nbsp;"), QLatin1String(" "), Qt::CaseInsensitive);
        break;
    }
    return text;
}

bool TXMLText::isEmpty() const {
    // Decoding an entity leaves one character, so only removed CDATA markers can empty a text.
    return fKind == CData ? toString().isEmpty() : Raw().isEmpty();
}

bool operator==(const TXMLText &text, QStringView other) {
    if (text.fKind == TXMLText::Plain)
        return text.Raw() == other;
    return QStringView(text.toString()) == other;
}

IXMLNode *IXMLNodeList::GetNode(int index) const {
    if (index < 0 || index >= GetCount())
        return nullptr;
    return fLista[static_cast<size_t>(index)].get();
}

IXMLNode *IXMLNodeList::FindNode(QStringView name) const {
    for (const auto &node : fLista) {
        if (node->fLocalName == name)
            return node.get();
    }
    return nullptr;
}

IXMLNode *IXMLNodeList::FindNode(QStringView name, QStringView attributeName, QStringView value) const {
    for (const auto &node : fLista) {
        if (node->fLocalName != name)
            continue;
        const QString attribute = node->getAttributes(attributeName);
        if (!attribute.isEmpty() && attribute == value)
            return node.get();
    }
    return nullptr;
}

// A node's lists lie at fixed places in it (a node is of standard layout, so offsetof is exact).
static_assert(std::is_standard_layout_v<IXMLNode>);

IXMLNode *IXMLNodeList::ParentNode() const {
    auto *const self = reinterpret_cast<std::byte *>(const_cast<IXMLNodeList *>(this));
    switch (fLista.fRole) {
    case ChildrenOfNode:
        return reinterpret_cast<IXMLNode *>(self - offsetof(IXMLNode, fChildNodes));
    case AttributesOfNode:
        return reinterpret_cast<IXMLNode *>(self - offsetof(IXMLNode, fAttributesNodes));
    default:
        return nullptr;
    }
}

void IXMLNodeList::Add(std::unique_ptr<IXMLNode> node) {
    if (node)
        fLista.push_back(std::move(node));
}

void IXMLNodeList::AddParse(const QString &token) {
    AddXMLAttribute(*this, token, 0, token.size());
}

void TXMLNodeEntries::Free() {
    clear();
    if (!fInStore)
        ::operator delete(fData);
}

void TXMLNodeEntries::push_back(value_type node) {
    fOnlyStoreNodes = 0;
    const quint32 capacity = fInStore ? fSize : fCapacity;
    if (fSize == capacity) {
        if (fSize == (1u << 29) - 1)
            throw std::length_error("XML node list too long");
        const quint32 grown = std::max(4u, quint32(fSize) * 2);
        auto *data = static_cast<value_type *>(::operator new(grown * sizeof(value_type)));
        for (quint32 i = 0; i < fSize; ++i) {
            ::new (data + i) value_type(std::move(fData[i]));
            fData[i].~value_type();
        }
        if (!fInStore)
            ::operator delete(fData);
        fData = data;
        fCapacity = grown;
        fInStore = 0;
    }
    ::new (fData + fSize) value_type(std::move(node));
    ++fSize;
}

TXMLNodeEntries::iterator TXMLNodeEntries::erase(const_iterator at) {
    const iterator position = Changeable() + (at - fData);
    std::move(position + 1, end(), position);
    --fSize;
    fData[fSize].~value_type();
    return position;
}

void TXMLNodeEntries::clear() {
    fOnlyStoreNodes = 0;
    // Last first, as a vector would; a node of a store is only let go here (see operator delete).
    while (fSize > 0) {
        --fSize;
        fData[fSize].~value_type();
    }
}

void IXMLNode::FreeChildren() {
    // A tree made node by node can nest thousands of levels deep: collect the descendants made on
    // their own here and free each one after taking its children, so that no destructor ever recurses.
    // The nodes of a store are only let go: the store destroys each of them itself.
    std::vector<std::unique_ptr<IXMLNode>> pending;
    const auto takeChildren = [&pending](TXMLNodeEntries &children) {
        for (std::unique_ptr<IXMLNode> &child : children) {
            if (child && !child->InStore())
                pending.push_back(std::move(child));
        }
        children.clear();
    };
    takeChildren(fChildNodes.fLista);
    while (!pending.empty()) {
        std::unique_ptr<IXMLNode> node = std::move(pending.back());
        pending.pop_back();
        takeChildren(node->fChildNodes.fLista);
    }
}

// Out of line: a compiler that sees the global allocation here would take the destroying delete
// below for a mismatched pair.
void *IXMLNode::operator new(std::size_t size) {
    return ::operator new(size);
}

void IXMLNode::operator delete(IXMLNode *node, std::destroying_delete_t) {
    if (node->InStore())
        return;
    node->~IXMLNode();
    ::operator delete(node);
}

QString IXMLNode::getAttributesDef(QStringView name, const QString &Def) const {
    for (const auto &attribute : fAttributesNodes.fLista) {
        if (attribute->fLocalName == name)
            return attribute->fText.toString();
    }
    return Def;
}

TXMLDocument::TXMLDocument() = default;
TXMLDocument::~TXMLDocument() = default;

void TXMLDocument::setActive(bool value) {
    if (!value) {
        fDocumentElement = nullptr;
        fRootElement = nullptr;
        fNodes.reset();
        fActive = false;
        return;
    }
    if (fCode.isEmpty() && !fFileName.isEmpty())
        LoadFromFile(fFileName);
    if (fCode.isEmpty())
        return;
    setActive(false);
    fRowObserverFailed = false;
    auto nodes = std::make_unique<TXMLNodeStore>(fCode);
    try {
        ParseXMLTree(*nodes, fAllBuffers, fRowObserver);
    } catch (const TXMLObserverFailure &failure) {
        fRowObserverFailed = true;
        std::rethrow_exception(failure.error);
    }
    fRootElement = &nodes->Root();
    fNodes = std::move(nodes);
    fDocumentElement = fRootElement->fChildNodes.GetNode(0);
    fActive = true;
}

void TXMLDocument::LoadFromFile(const QString &fileName) {
    fFileName = fileName;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EQamError(
            QStringLiteral("Nie można otworzyć pliku \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString code = utf8.decode(bytes);
    if (utf8.hasError())
        code = QString::fromLocal8Bit(bytes);
    fCode = code;
}
