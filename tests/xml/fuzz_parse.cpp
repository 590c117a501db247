// libFuzzer target: arbitrary bytes, read as UTF-8 text, go through TXMLBuffers::ParseXMLCode and
// every node's lookups and texts are read. Built and run by scripts/fuzz, not by CTest.
#include "xml/QamXMLBuffer.h"
#include "xml/QamXMLProvider.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TXMLBuffers buffers(nullptr);
    std::unique_ptr<TXMLDocument> document = buffers.ParseXMLCode(text);
    if (!document || !document->RootElement())
        return 0;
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
