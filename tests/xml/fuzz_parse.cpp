// libFuzzer target: arbitrary bytes, read as UTF-8 text, go through TXMLBuffers::ParseXMLCode and
// every node's lookups and texts are read; then the text is parsed again with a row observer that
// takes every child of the document's imports, which must see the children the whole tree has there.
// Built and run by scripts/fuzz, not by CTest.
#include "xml/QamXMLBuffer.h"
#include "xml/QamXMLProvider.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Names and texts of a subtree in document order, walked without recursion.
QString Shape(const IXMLNode &top) {
    QString shape;
    std::vector<const IXMLNode *> pending{&top};
    while (!pending.empty()) {
        const IXMLNode *node = pending.back();
        pending.pop_back();
        shape +=
            node->fLocalName + u'"' + node->Text() + u'"' + QString::number(node->fChildNodes.GetCount());
        for (auto child = node->fChildNodes.fLista.end(); child != node->fChildNodes.fLista.begin();)
            pending.push_back((--child)->get());
    }
    return shape;
}

class TTakingObserver : public TXMLRowObserver {
public:
    bool ImportChildClosed(const IXMLNode &, const IXMLNode &child) override {
        taken.push_back(Shape(child));
        return true;
    }
    void DocumentChildClosed(const IXMLNode &) override {}
    std::vector<QString> taken;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TXMLBuffers buffers(nullptr);
    std::unique_ptr<TXMLDocument> document = buffers.ParseXMLCode(text);
    if (!document || !document->RootElement())
        return 0;
    // Observed, the parse does the same work, so it succeeds as well; a text refused as too complex
    // (the slowest inputs) is not parsed twice.
    TTakingObserver observer;
    if (!buffers.ParseXMLCode(text, &observer))
        std::abort();
    std::vector<QString> expected;
    if (const IXMLNode *top = document->fDocumentElement) {
        for (const auto &child : top->fChildNodes.fLista) {
            if (child->fLocalName == QLatin1String("import")) {
                for (const auto &row : child->fChildNodes.fLista)
                    expected.push_back(Shape(*row));
            }
        }
    }
    if (expected != observer.taken)
        std::abort();
    std::vector<const IXMLNode *> pending{document->RootElement()};
    while (!pending.empty()) {
        const IXMLNode *node = pending.back();
        pending.pop_back();
        (void)node->Text().size();
        (void)node->fText.isEmpty();
        (void)node->fChildNodes.FindNode(u"a", u"x", u"1");
        (void)TXMLBuffers::GetAttr(node, QStringLiteral("x"), 0);
        (void)TXMLBuffers::GetAttr(node, QStringLiteral("y"), QStringLiteral("[[b]]"));
        for (const auto &attribute : node->fAttributesNodes.fLista)
            (void)attribute->Text().size();
        for (const auto &child : node->fChildNodes.fLista)
            pending.push_back(child.get());
    }
    return 0;
}
