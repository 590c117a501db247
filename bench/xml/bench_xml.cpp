// Parsing speed of the lenient XML parser on a full-synchronisation response (one root, 100,000 rows
// of 10 columns, about 22 MB, CDATA in some columns) and on a deeply nested document (2,000 levels),
// each against pugixml parsing the same text in the same run. Prints MB/s (of the UTF-8 text) and
// the ratio ours / pugixml; the best of several runs counts. Parsing includes freeing the tree. Also
// prints the heap each tree holds, to show that texts are shared rather than copied per level.
#include "xml/QamXMLBuffer.h"
#include "xml/QamXMLProvider.h"

#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <pugixml.hpp>
#include <string_view>

namespace {

// The response the server sends for a full synchronisation of one table.
QString FlatResponse(int rows) {
    QString text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<zorvek>\r\n<result>10</result>\r\n"
                       "<import table=\"kontakty\" key=\"id\">\r\n");
    text.reserve(210 * rows);
    for (int i = 0; i < rows; ++i) {
        const QString n = QString::number(i);
        text += QStringLiteral("<row><ID>") + n + QStringLiteral("</ID><PNAZ>Firma ") + n +
                QStringLiteral("</PNAZ><PIMI>Łukasz</PIMI><PNZW>Wójcik</PNZW><PMAIL>k") + n +
                QStringLiteral("@f.pl</PMAIL><PTEL>600100200</PTEL>");
        if (i % 4 == 0)
            text += QStringLiteral("<POPIS><![CDATA[<b>Pilne</b>]]></POPIS>");
        else
            text += QStringLiteral("<POPIS>Stały</POPIS>");
        text += QStringLiteral("<PMIA>Kraków</PMIA><PST>1</PST><PDAT>2024-05-17</PDAT></row>\r\n");
    }
    text += QStringLiteral("</import>\r\n</zorvek>\r\n");
    return text;
}

QString DeepDocument(int depth) {
    QString text;
    for (int i = 0; i < depth; ++i)
        text += QStringLiteral("<n i=\"") + QString::number(i) + QStringLiteral("\">\r\n");
    text += QStringLiteral("liść");
    for (int i = 0; i < depth; ++i)
        text += QStringLiteral("</n>\r\n");
    return text;
}

// Seconds one call of work takes.
double SecondsOf(const std::function<void()> &work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Bytes of heap in use while the tree that make() returns is alive.
template <typename Make>
double HeapOf(Make make) {
    const size_t before = mallinfo2().uordblks;
    auto kept = make();
    const size_t after = mallinfo2().uordblks;
    return after > before ? static_cast<double>(after - before) : 0.0;
}

void Compare(const char *name, const QString &text, int repeat, int runs) {
    const QByteArray utf8 = text.toUtf8();
    TXMLBuffers buffers(nullptr);
    int elements = 0;
    const auto parseOurs = [&] {
        for (int i = 0; i < repeat; ++i) {
            std::unique_ptr<TXMLDocument> document = buffers.ParseXMLCode(text);
            elements += document && document->fDocumentElement ? 1 : 0;
        }
    };
    const auto parseOursDecoding = [&] {
        for (int i = 0; i < repeat; ++i) {
            std::unique_ptr<TXMLDocument> document = buffers.ParseXMLCode(QString::fromUtf8(utf8));
            elements += document && document->fDocumentElement ? 1 : 0;
        }
    };
    const auto parsePugi = [&] {
        for (int i = 0; i < repeat; ++i) {
            pugi::xml_document document;
            const pugi::xml_parse_result result = document.load_buffer(utf8.constData(), utf8.size());
            elements += result ? 1 : 0;
        }
    };
    // The parsers take turns, so that a busy machine slows all of them alike; the best run counts.
    double ours = 1e30;
    double oursWithDecoding = 1e30;
    double pugi = 1e30;
    for (int run = 0; run < runs; ++run) {
        ours = std::min(ours, SecondsOf(parseOurs));
        oursWithDecoding = std::min(oursWithDecoding, SecondsOf(parseOursDecoding));
        pugi = std::min(pugi, SecondsOf(parsePugi));
    }
    const double oursHeap = HeapOf([&] { return buffers.ParseXMLCode(text); });
    const double pugiHeap = HeapOf([&] {
        auto document = std::make_unique<pugi::xml_document>();
        document->load_buffer(utf8.constData(), utf8.size());
        return document;
    });
    const double megabytes = static_cast<double>(utf8.size()) * repeat / 1e6;
    std::printf("%s: %.2f MB of UTF-8 text per run (%d parses x %.3f MB)\n", name, megabytes, repeat,
                utf8.size() / 1e6);
    std::printf("  zorvek (QString text)      %8.1f MB/s\n", megabytes / ours);
    std::printf("  zorvek (with UTF-8 decode) %8.1f MB/s\n", megabytes / oursWithDecoding);
    std::printf("  pugixml (UTF-8 buffer)     %8.1f MB/s\n", megabytes / pugi);
    std::printf("  ratio zorvek / pugixml     %8.2f  (with decoding %.2f)\n", pugi / ours,
                pugi / oursWithDecoding);
    std::printf("  tree heap: zorvek %.1f MB, pugixml %.1f MB (text itself: %.1f MB as QString)\n",
                oursHeap / 1e6, pugiHeap / 1e6, text.size() * 2 / 1e6);
    if (elements != 3 * runs * repeat)
        std::printf("  (some parses failed)\n");
}

} // namespace

// An argument "flat" or "deep" runs that case alone (for profiling).
int main(int argc, char **argv) {
    const std::string_view only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "flat")
        Compare("flat response, 100000 rows x 10 columns", FlatResponse(100000), 1, 7);
    if (only.empty() || only == "deep")
        Compare("deep document, 2000 levels", DeepDocument(2000), 200, 7);
    return 0;
}
