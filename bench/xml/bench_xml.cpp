// Parsing speed of the lenient XML parser on a full-synchronisation response (one root, 100,000 rows
// of 10 columns, about 22 MB, CDATA in some columns) and on a deeply nested document (2,000 levels),
// each against pugixml parsing the same text in the same run. Prints MB/s (of the UTF-8 text) and
// the ratio ours / pugixml; the best of several runs counts. "With UTF-8 decode" decodes the bytes as the
// client decodes an answer first. Parsing includes freeing the tree. The
// ratio is given by elapsed time and by the processor time of the parsing thread: on a machine that
// other work keeps busy the second is disturbed less, since waiting for the processor is not counted.
// Also prints the heap each tree holds (measured before any other parse, so that no memory kept from
// an earlier tree hides part of it), to show that texts are shared rather than copied per level, and
// how many nodes of what size our tree is made of.
#include "xml/QamLargePages.h"
#include "xml/QamXMLBuffer.h"
#include "xml/QamXMLProvider.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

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

// Elapsed and processor seconds of one call of work.
struct TTimes {
    double elapsed = 1e30;
    double processor = 1e30;

    void KeepBest(const TTimes &other) {
        elapsed = std::min(elapsed, other.elapsed);
        processor = std::min(processor, other.processor);
    }
};

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TTimes TimesOf(const std::function<void()> &work) {
    QElapsedTimer timer;
    const double processorStart = ThreadSeconds();
    timer.start();
    work();
    return {static_cast<double>(timer.nsecsElapsed()) / 1e9, ThreadSeconds() - processorStart};
}

// Bytes of heap (small blocks and mapped ones, the parser's large pages among them) in use while the
// tree that make() returns is alive.
template <typename Make>
double HeapOf(Make make) {
    const auto inUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd + MappedLargePageBytes();
    };
    const size_t before = inUse();
    auto kept = make();
    const size_t after = inUse();
    return after > before ? static_cast<double>(after - before) : 0.0;
}

// Elements and attributes of a parsed tree, walked without recursion.
size_t NodesOf(const TXMLDocument &document) {
    size_t count = 0;
    std::vector<const IXMLNode *> pending{document.RootElement()};
    while (!pending.empty()) {
        const IXMLNode *node = pending.back();
        pending.pop_back();
        count += node->fAttributesNodes.fLista.size();
        for (const auto &child : node->fChildNodes.fLista)
            pending.push_back(child.get());
        ++count;
    }
    return count;
}

// One case: its text, how often one run parses it, and the heap of either tree.
struct TCase {
    const char *name;
    QString text;
    int repeat; // parses per run
    int runs;
    double oursHeap = 0;
    double pugiHeap = 0;
    size_t oursNodes = 0; // nodes of our tree, the unnamed root among them

    void MeasureHeap() {
        const QByteArray utf8 = text.toUtf8();
        TXMLBuffers buffers(nullptr);
        oursHeap = HeapOf([&] { return buffers.ParseXMLCode(text); });
        pugiHeap = HeapOf([&] {
            auto document = std::make_unique<pugi::xml_document>();
            document->load_buffer(utf8.constData(), utf8.size());
            return document;
        });
        oursNodes = NodesOf(*buffers.ParseXMLCode(text));
    }
};

void Compare(const TCase &test) {
    const QString &text = test.text;
    const int repeat = test.repeat;
    const int runs = test.runs;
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
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            std::unique_ptr<TXMLDocument> document = buffers.ParseXMLCode(DecodeLargeText(decoder, utf8));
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
    // The parsers take turns, so that a busy machine slows all of them alike; the best run counts. Short
    // runs give each parser the same chance of a run that nothing else disturbed.
    TTimes ours;
    TTimes oursWithDecoding;
    TTimes pugi;
    for (int run = 0; run < runs; ++run) {
        ours.KeepBest(TimesOf(parseOurs));
        oursWithDecoding.KeepBest(TimesOf(parseOursDecoding));
        pugi.KeepBest(TimesOf(parsePugi));
    }
    const double megabytes = static_cast<double>(utf8.size()) * repeat / 1e6;
    std::printf("%s: %.2f MB of UTF-8 text per run (%d parses x %.3f MB)\n", test.name, megabytes, repeat,
                utf8.size() / 1e6);
    std::printf("  zorvek (QString text)      %8.1f MB/s\n", megabytes / ours.elapsed);
    std::printf("  zorvek (with UTF-8 decode) %8.1f MB/s\n", megabytes / oursWithDecoding.elapsed);
    std::printf("  pugixml (UTF-8 buffer)     %8.1f MB/s\n", megabytes / pugi.elapsed);
    std::printf("  ratio zorvek / pugixml     %8.2f  (with decoding %.2f)\n", pugi.elapsed / ours.elapsed,
                pugi.elapsed / oursWithDecoding.elapsed);
    std::printf("  by processor time          %8.2f  (with decoding %.2f)\n", pugi.processor / ours.processor,
                pugi.processor / oursWithDecoding.processor);
    std::printf("  tree heap: zorvek %.1f MB, pugixml %.1f MB (text itself: %.1f MB as QString)\n",
                test.oursHeap / 1e6, test.pugiHeap / 1e6, text.size() * 2 / 1e6);
    std::printf("  zorvek's tree: %zu nodes of %zu bytes\n", test.oursNodes, sizeof(IXMLNode));
    if (elements != 3 * runs * repeat)
        std::printf("  (some parses failed)\n");
}

} // namespace

// An argument "flat" or "deep" runs that case alone (for profiling).
int main(int argc, char **argv) {
    // The allocator keeps what a run frees for the next run instead of giving it back, so that the
    // best run of pugixml (whose memory comes from the allocator) meets no first-touch page faults.
    // Our parser maps the blocks of a large tree itself, in large pages, in every run.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    const std::string_view only = argc > 1 ? argv[1] : "";
    std::vector<TCase> cases;
    if (only.empty() || only == "flat")
        cases.push_back({"flat response, 100000 rows x 10 columns", FlatResponse(100000), 1, 7});
    if (only.empty() || only == "deep")
        cases.push_back({"deep document, 2000 levels", DeepDocument(2000), 10, 140});
    // The small tree first: the blocks the parser keeps for its next trees are then a rounding error
    // of the large one.
    for (auto test = cases.rbegin(); test != cases.rend(); ++test)
        test->MeasureHeap();
    for (const TCase &test : cases)
        Compare(test);
    return 0;
}
