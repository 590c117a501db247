// Tests of the lenient XML parser and the document registry: the scanning quirks the server link
// relies on, lookups, deep and unclosed nesting, random texts checked against a naive model of the
// rules, the file registry's re-reading by time stamp, and the attribute readers.
#include "XmlReferenceParser.h"

#include "util/QamUserPrompt.h"
#include "xml/QamLargePages.h"
#include "xml/QamXMLBuffer.h"
#include "xml/QamXMLParser.h"
#include "xml/QamXMLProvider.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Answers every message by remembering it.
class TRecordingPrompt : public TUserPrompt {
public:
    void ShowPlainMessage(const QString &text) override { messages.append(text); }
    void ShowHtmlMessage(const QString &body, const QString &) override { messages.append(body); }
    TAnswer Ask(const QString &, const QString &, bool) override { return No; }

    QStringList messages;
};

// name[attr=value;...]"text"{children} for one element and its subtree.
QString Dump(const IXMLNode &node) {
    QString out = node.fLocalName;
    if (node.fAttributesNodes.GetCount() > 0) {
        QStringList attributes;
        for (const auto &attribute : node.fAttributesNodes.fLista)
            attributes.append(attribute->fLocalName + u'=' + attribute->Text());
        out += u'[' + attributes.join(u';') + u']';
    }
    out += u'"' + node.Text() + u'"';
    if (node.fChildNodes.GetCount() > 0) {
        QStringList children;
        for (const auto &child : node.fChildNodes.fLista)
            children.append(Dump(*child));
        out += u'{' + children.join(u',') + u'}';
    }
    return out;
}

QString Dump(const TXMLDocument &document) {
    if (!document.RootElement())
        return QString();
    QStringList top;
    for (const auto &node : document.RootElement()->fChildNodes.fLista)
        top.append(Dump(*node));
    return top.join(u',');
}

QString Dump(const TReferenceNode &node) {
    QString out = node.name;
    if (!node.attributes.isEmpty()) {
        QStringList attributes;
        for (const auto &[name, value] : node.attributes)
            attributes.append(name + u'=' + value);
        out += u'[' + attributes.join(u';') + u']';
    }
    out += u'"' + node.text + u'"';
    if (!node.children.empty()) {
        QStringList children;
        for (const auto &child : node.children)
            children.append(Dump(child));
        out += u'{' + children.join(u',') + u'}';
    }
    return out;
}

QString Dump(const std::vector<TReferenceNode> &top) {
    QStringList parts;
    for (const auto &node : top)
        parts.append(Dump(node));
    return parts.join(u',');
}

// Parent links, sibling chains and attribute owners of a whole tree, walked without recursion.
// Empty when all hold, else what broke.
QString CheckLinks(const IXMLNode &root) {
    std::vector<const IXMLNode *> pending{&root};
    while (!pending.empty()) {
        const IXMLNode *node = pending.back();
        pending.pop_back();
        const auto &children = node->fChildNodes.fLista;
        for (size_t i = 0; i < children.size(); ++i) {
            if (children[i]->fParentNode != node)
                return QStringLiteral("parent of %1").arg(children[i]->fLocalName);
            const IXMLNode *next = i + 1 < children.size() ? children[i + 1].get() : nullptr;
            if (children[i]->NextSibling() != next)
                return QStringLiteral("next of %1").arg(children[i]->fLocalName);
            pending.push_back(children[i].get());
        }
        for (const auto &attribute : node->fAttributesNodes.fLista) {
            if (attribute->fParentNode != node || attribute->fChildNodes.GetCount() != 0)
                return QStringLiteral("attribute %1").arg(attribute->fLocalName);
        }
    }
    return QString();
}

// A text made of pieces that matter to the scanner, glued at random.
QString RandomText(QRandomGenerator &random) {
    static const QStringList pieces = {
        "<",         ">",  "/",    "a",    "B",         "c",      " ",         " ",
        "'",         "\"", "=",    "<!--", "-->",       "<!-",    "<![CDATA[", "]]>",
        "<?",        "?>", "&lt;", "&GT;", "&amp;",     "&nbsp;", "x",         "\r\n",
        "\t",        "ż",  "<a>",  "</a>", "<b x='1'>", "</b>",   "<c/>",      "<!DOCTYPE d>",
        "<![cdata[", "😀",  "]",    "-"};
    QString text;
    const int count = random.bounded(40);
    for (int i = 0; i < count; ++i)
        text += pieces[random.bounded(static_cast<int>(pieces.size()))];
    return text;
}

// A well-formed response with a few characters changed, inserted or removed.
QString MutatedText(QRandomGenerator &random) {
    static const QStringList seeds = {
        "<?xml version='1.0'?><Zorvek><Result>10</Result><Results>\r\n a \r\n</Results>"
        "<import table='kontakty'><row><ID>5</ID><PNAZWA><![CDATA[A<B]]></PNAZWA></row></import></Zorvek>",
        "<a x=\"1 2\" y='&lt;3&gt;'><!-- c --><b/><c>t</c></a><d/>",
    };
    static const QString noise = QStringLiteral("<>/'\"=! -[]?&a");
    QString text = seeds[random.bounded(static_cast<int>(seeds.size()))];
    const int changes = 1 + random.bounded(4);
    for (int i = 0; i < changes && !text.isEmpty(); ++i) {
        const qsizetype at = random.bounded(static_cast<int>(text.size()));
        const QChar c = noise[random.bounded(static_cast<int>(noise.size()))];
        switch (random.bounded(3)) {
        case 0:
            text[at] = c;
            break;
        case 1:
            text.insert(at, c);
            break;
        default:
            text.remove(at, 1);
            break;
        }
    }
    return text;
}

// Takes every `every`-th child of the document element's imports (none when every is 0), as the
// interpreter takes rows to apply them, and notes what it took and the document's children as they close.
class TTakingObserver : public TXMLRowObserver {
public:
    explicit TTakingObserver(int every) : fEvery(every) {}

    bool ImportChildClosed(const IXMLNode &import, const IXMLNode &child) override {
        ++fSeen;
        if (fEvery == 0 || fSeen % fEvery != 0)
            return false;
        taken.append(import.getAttributes(u"table") + u':' + Dump(child));
        return true;
    }
    void DocumentChildClosed(const IXMLNode &child) override { closed.append(Dump(child)); }

    QStringList taken;  // "table:dump" of every child taken, in the order told
    QStringList closed; // dumps of the document's children as they closed

private:
    int fEvery;
    int fSeen = 0;
};

// What an observer taking every `every`-th import child must see of text, worked out from the whole
// tree: the children it takes (then removed from the tree), the document's children as they end up, and
// the dump of the tree that is left. Empty when the text does not parse.
struct TObservedParse {
    QStringList taken;
    QStringList closed;
    QString tree;
    bool parsed = false;
};

TObservedParse ExpectedObservation(const QString &text, int every) {
    TObservedParse expected;
    TXMLDocument whole;
    whole.fCode = text;
    try {
        whole.setActive(true);
    } catch (const std::exception &) {
        return expected;
    }
    expected.parsed = true;
    if (IXMLNode *document = whole.fDocumentElement) {
        int seen = 0;
        for (auto &child : document->fChildNodes.fLista) {
            if (child->fLocalName != QLatin1String("import"))
                continue;
            auto &rows = child->fChildNodes.fLista;
            for (auto row = rows.begin(); row != rows.end();) {
                if (every != 0 && ++seen % every == 0) {
                    expected.taken.append(child->getAttributes(u"table") + u':' + Dump(**row));
                    row = rows.erase(row);
                } else {
                    ++row;
                }
            }
        }
        for (const auto &child : document->fChildNodes.fLista)
            expected.closed.append(Dump(*child));
    }
    expected.tree = Dump(whole);
    return expected;
}

TObservedParse ObservedParse(const QString &text, int every) {
    TObservedParse observed;
    TTakingObserver observer(every);
    TXMLDocument document;
    document.fCode = text;
    document.fRowObserver = &observer;
    try {
        document.setActive(true);
    } catch (const std::exception &) {
        return observed;
    }
    observed.parsed = true;
    observed.taken = observer.taken;
    observed.closed = observer.closed;
    observed.tree = Dump(document);
    if (document.RootElement())
        observed.tree += CheckLinks(*document.RootElement());
    return observed;
}

} // namespace

class TestXml : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void lookups();
    void deepNesting();
    void largeResponse();
    void editedTree();
    void randomTexts();
    void parseXMLCode();
    void tooComplex_data();
    void tooComplex();
    void fileRegistry();
    void getAttrInt_data();
    void getAttrInt();
    void getAttrText_data();
    void getAttrText();
    void manyNames();
    void decodeLargeText_data();
    void decodeLargeText();
    void utf8TextAssembler_data();
    void utf8TextAssembler();
    void utf8TextAssemblerRandom();
    void rowObserver_data();
    void rowObserver();
    void rowObserverRandom();
    void rowObserverError();
    void rowObserverReusesMemory();
};

void TestXml::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("allBuffers");
    QTest::addColumn<QString>("expected");

    QTest::newRow("declaration skipped, names lower-cased")
        << "<?xml version='1.0' encoding='UTF-8'?><Root><Result>1</Result></Root>" << true
        << "root\"<Result>1</Result>\"{result\"1\"}";
    QTest::newRow("entities decoded in attributes only")
        << "<a><b x='1' y='&lt;2&gt;'/></a>" << true << "a\"<b x='1' y='&lt;2&gt;'/>\"{b[x=1;y=<2>]\"\"}";
    QTest::newRow("other entities kept")
        << "<a v=\"&amp;&quot;&NBSP;&GT;\"/>" << true << "a[v=&amp;&quot; >]\"\"";
    QTest::newRow("element text raw") << "<t>  A &amp; B  </t>" << true << "t\"  A &amp; B  \"";
    QTest::newRow("CDATA") << "<t><![CDATA[x<y]]></t>" << true << "t\"x<y\"";
    QTest::newRow("CDATA with blanks") << "<t> <![CDATA[a]]> </t>" << true << "t\" a \"";
    QTest::newRow("CDATA ends at the first end marker")
        << "<a><![CDATA[x]]]><b/></a>" << true << "a\"x]<b/>\"{b\"\"}";
    QTest::newRow("every CDATA marker removed") << "<t><![CDATA[a]]>b<![CDATA[c]]></t>" << true << "t\"abc\"";
    QTest::newRow("comment skipped") << "<a><!-- <b/> --><c/></a>" << true << "a\"<!-- <b/> --><c/>\"{c\"\"}";
    QTest::newRow("quoted and bare attributes") << "<a x='p q' z/>" << true << "a[x=p q;z=z]\"\"";
    QTest::newRow("blanks around equals") << "<a x = \"1\"/>" << true << "a[x=x;=;\"1\"=\"1\"]\"\"";
    QTest::newRow("attribute names as written") << "<Row ID='5'/>" << true << "row[ID=5]\"\"";
    QTest::newRow("quoted greater-than") << "<a t=\"x>y\">z</a>" << true << "a[t=x>y]\"z\"";
    QTest::newRow("quote in text") << "<a>it's</a><b/>" << true << "a\"it's\",b\"\"";
    QTest::newRow("lone less-than in text") << "<a>1 < 2</a>" << true << "a\"1 < 2\"";
    QTest::newRow("processing instruction in content") << "<a><?pi x?>t</a>" << true << "a\"<?pi x?>t\"";
    QTest::newRow("two top-level elements") << "<A/><B/>" << true << "a\"\",b\"\"";
    QTest::newRow("stray closing tag ends its level") << "<a></b><c/></a>" << true << "a\"\",c\"\"";
    QTest::newRow("empty tag ends its level") << "<a><>x</a>" << true << "a\"\"";
    QTest::newRow("unclosed element") << "<a><b>x</a>" << true << "a\"\"{b\"x\"},b\"x\"";
    QTest::newRow("doctype read as element")
        << "<!DOCTYPE x><r/>" << true << "!doctype[x=x]\"\"{r\"\"},r\"\"";
    QTest::newRow("names alike in length and ends kept apart")
        << "<r><axb/><ayb v='1' w='2'/><axb w='3'/><AXB/></r>" << true
        << "r\"<axb/><ayb v='1' w='2'/><axb w='3'/><AXB/>\"{axb\"\",ayb[v=1;w=2]\"\",axb[w=3]\"\",axb\"\"}";
    QTest::newRow("characters, not bytes") << "<Zażółć x='ę'>😀ń</Zażółć>" << true << "zażółć[x=ę]\"😀ń\"";
    QTest::newRow("only text kept without all buffers")
        << "<a><b>x</b>y</a><c><![CDATA[<p>]]></c>" << false << "a\"\"{b\"x\"},c\"<p>\"";
    QTest::newRow("empty text") << "" << true << "";
}

void TestXml::parse() {
    QFETCH(QString, text);
    QFETCH(bool, allBuffers);
    QFETCH(QString, expected);

    TXMLDocument document;
    document.fCode = text;
    document.fAllBuffers = allBuffers;
    document.setActive(true);
    QCOMPARE(Dump(document), expected);
    QCOMPARE(document.Active(), !text.isEmpty());
    QCOMPARE(document.fDocumentElement != nullptr, !text.isEmpty());
    if (document.RootElement()) {
        QCOMPARE(document.fDocumentElement, document.RootElement()->fChildNodes.GetNode(0));
        QCOMPARE(CheckLinks(*document.RootElement()), QString());
    }
    document.setActive(false);
    QVERIFY(!document.Active());
    QVERIFY(!document.fDocumentElement);
}

void TestXml::lookups() {
    TXMLDocument document;
    document.fCode = "<root><item id='1'>a</item><other/><item id='2' name='x'/><item id=''/></root>";
    document.setActive(true);
    const IXMLNodeList &items = document.fDocumentElement->fChildNodes;

    IXMLNode *first = items.FindNode(u"item");
    QVERIFY(first);
    QCOMPARE(first->getAttributes(u"id"), "1");
    QCOMPARE(first->Text(), "a");
    QVERIFY(first->fText == u"a");
    QVERIFY(!items.FindNode(u"Item"));
    QCOMPARE(items.FindNode(u"item", u"id", u"2"), items.GetNode(2));
    QVERIFY(!items.FindNode(u"item", u"id", u""));
    QVERIFY(!items.FindNode(u"item", u"name", u"X"));
    QCOMPARE(first->getAttributesDef(u"ID", "d"), "d");

    QStringList chain;
    for (IXMLNode *node = first; node; node = node->NextSibling())
        chain.append(node->fLocalName);
    QCOMPARE(chain, QStringList({"item", "other", "item", "item"}));
    QCOMPARE(items.GetCount(), 4);
    QVERIFY(!items.GetNode(-1));
    QVERIFY(!items.GetNode(4));

    IXMLNodeList added;
    added.AddParse(" v = '&lt;x&gt;' ");
    QCOMPARE(added.GetNode(0)->fLocalName, "v ");
    QCOMPARE(added.GetNode(0)->Text(), "<x>");
    QVERIFY(!added.ParentNode());
    QVERIFY(!added.GetNode(0)->fParentNode);
}

// Nesting far deeper than any stack of recursive calls would survive, parsed and freed.
void TestXml::deepNesting() {
    constexpr int depth = 200000;
    const QString text = QString("<n>").repeated(depth) + "leaf" + QString("</n>").repeated(depth);
    TXMLBuffers buffers(nullptr);
    std::unique_ptr<TXMLDocument> document = buffers.ParseXMLCode(text);
    QVERIFY(document && document->fDocumentElement);
    QCOMPARE(document->fDocumentElement->fText.Raw().size(), text.size() - 7);
    const IXMLNode *node = document->fDocumentElement;
    int levels = 1;
    while (node->fChildNodes.GetCount() == 1) {
        node = node->fChildNodes.GetNode(0);
        ++levels;
    }
    QCOMPARE(levels, depth);
    QCOMPARE(node->Text(), "leaf");
}

// A response with thousands of rows, so that its nodes and the entries of its long lists span many
// blocks of memory, read back exactly as the naive model reads it; then parsed again, into memory the
// first tree gave back.
void TestXml::largeResponse() {
    QString text = "<zorvek><result>10</result><import table='kontakty'>";
    for (int i = 0; i < 3000; ++i) {
        const QString n = QString::number(i);
        text += "<row id='" + n + "' k=\"&lt;" + n + "&gt;\"><ID>" + n + "</ID><PNAZ><![CDATA[<b>" + n +
                "</b>]]></PNAZ><P" + QString::number(i % 7) + ">x</P" + QString::number(i % 7) + "></row>";
    }
    text += "</import></zorvek>";
    const auto reference = ReferenceParse(text, true, 20000);
    QVERIFY(reference);
    for (int round = 0; round < 2; ++round) {
        TXMLBuffers buffers(nullptr);
        const std::unique_ptr<TXMLDocument> document = buffers.ParseXMLCode(text);
        QVERIFY(document);
        QCOMPARE(Dump(*document), Dump(*reference));
        QCOMPARE(CheckLinks(*document->RootElement()), QString());
        const IXMLNode *import = document->fDocumentElement->fChildNodes.FindNode(u"import");
        QCOMPARE(import->fChildNodes.GetCount(), 3000);
        QCOMPARE(import->fChildNodes.GetNode(2999)->getAttributes(u"k"), "<2999>");
    }
}

// A caller may add nodes of its own to a parsed tree, put them in the place of parsed ones and delete
// parsed nodes from it; the tree stays consistent and is freed with its document (ASan sees a node
// freed twice or never). Texts and names taken from the tree outlive it.
void TestXml::editedTree() {
    TXMLBuffers buffers(nullptr);
    std::unique_ptr<TXMLDocument> document = buffers.ParseXMLCode("<a><b x='1'><c/></b><d/></a>");
    IXMLNode *root = document->fDocumentElement;
    auto own = std::make_unique<IXMLNode>("e", root);
    own->fChildNodes.Add(std::make_unique<IXMLNode>("f"));
    own->fAttributesNodes.AddParse("y='2'");
    root->fChildNodes.Add(std::move(own));
    root->fChildNodes.fLista.erase(root->fChildNodes.fLista.begin());
    root->fAttributesNodes.AddParse("z=3");
    // A node's lists know their node, parsed or made by the program.
    QCOMPARE(root->fAttributesNodes.GetNode(0)->fParentNode, root);
    QCOMPARE(root->fChildNodes.ParentNode(), root);
    const IXMLNode *made = root->fChildNodes.GetNode(1);
    QCOMPARE(made->fAttributesNodes.GetNode(0)->fParentNode, made);
    QCOMPARE(made->fAttributesNodes.ParentNode(), made);
    QCOMPARE(Dump(*document), "a[z=3]\"<b x='1'><c/></b><d/>\"{d\"\",e[y=2]\"\"{f\"\"}}");
    const QString parsedName = root->fChildNodes.GetNode(0)->fLocalName;
    auto replacing = std::make_unique<IXMLNode>("g", root);
    replacing->fChildNodes.Add(std::make_unique<IXMLNode>("h"));
    root->fChildNodes.fLista[0] = std::move(replacing);
    QCOMPARE(Dump(*document), "a[z=3]\"<b x='1'><c/></b><d/>\"{g\"\"{h\"\"},e[y=2]\"\"{f\"\"}}");
    TXMLText kept = root->fChildNodes.GetNode(1)->fAttributesNodes.GetNode(0)->fText;
    const TXMLText keptContent = root->fText;
    // Texts of their own in a parsed tree: set, copied over a view, moved out and read back.
    IXMLNode *parsedChild = root->fChildNodes.GetNode(0)->fChildNodes.GetNode(0);
    parsedChild->fText = TXMLText("a &LT;b&gt;", TXMLText::Entities);
    TXMLText copied = root->fText;
    copied = parsedChild->fText;
    TXMLText moved = std::move(copied);
    const TXMLText &same = moved;
    moved = same;
    parsedChild->fText = TXMLText(QString());
    document.reset();
    QCOMPARE(kept.toString(), "2");
    QCOMPARE(keptContent.toString(), "<b x='1'><c/></b><d/>");
    QCOMPARE(parsedName, "d");
    QCOMPARE(moved.toString(), "a <b>");
    QCOMPARE(moved.Raw(), u"a &LT;b&gt;");
    QVERIFY(copied.isEmpty());
}

// Random and damaged texts: never a crash, consistent links, and the same tree as the naive model.
void TestXml::randomTexts() {
    QRandomGenerator random(20240611);
    int compared = 0;
    constexpr int total = 4000;
    for (int i = 0; i < total; ++i) {
        const QString text = i % 2 ? RandomText(random) : MutatedText(random);
        const bool allBuffers = i % 5 != 0;
        TXMLDocument document;
        document.fCode = text;
        document.fAllBuffers = allBuffers;
        bool parsed = true;
        try {
            document.setActive(true);
        } catch (const std::exception &) {
            parsed = false;
        }
        if (document.RootElement())
            QVERIFY2(CheckLinks(*document.RootElement()).isEmpty(), qPrintable(text));
        const auto reference = ReferenceParse(text, allBuffers, 4000);
        if (!parsed || !reference)
            continue;
        QVERIFY2(Dump(document) == Dump(*reference), qPrintable(text));
        ++compared;
    }
    QVERIFY2(compared > total * 9 / 10, qPrintable(QString::number(compared)));
}

void TestXml::parseXMLCode() {
    TRecordingPrompt prompt;
    TXMLBuffers buffers(&prompt);
    const QString response = "<zorvek><result>10</result></zorvek>";
    std::unique_ptr<TXMLDocument> first = buffers.ParseXMLCode(response);
    std::unique_ptr<TXMLDocument> second = buffers.ParseXMLCode(response);
    QVERIFY(first && second && first != second);
    QCOMPARE(first->fDocumentElement->fChildNodes.FindNode(u"result")->Text(), "10");
    QCOMPARE(second->fDocumentElement->fLocalName, "zorvek");
    QVERIFY(buffers.XMLs().empty());

    std::unique_ptr<TXMLDocument> empty = buffers.ParseXMLCode(QString());
    QVERIFY(empty);
    QVERIFY(!empty->Active());
    QVERIFY(!empty->fDocumentElement);
    QVERIFY(prompt.messages.isEmpty());

    // Texts stay readable after their document is gone.
    TXMLText kept = first->fDocumentElement->fChildNodes.GetNode(0)->fText;
    first.reset();
    QCOMPARE(kept.toString(), "10");
}

// Unclosed elements are rescanned by every level above them, which doubles the work per level; a
// text that would need far more work than its size gives the parse error instead of exhausting time
// and memory, while a short answer with a few unclosed line breaks parses.
void TestXml::tooComplex_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    const auto answer = [](int breaks) {
        QString text = "<?xml version=\"1.0\"?><root><Result>10</Result><Results>";
        for (int i = 0; i < breaks; ++i)
            text += "Linia " + QString::number(i) + " komunikatu serwera<br>";
        text += "</Results>";
        for (int i = 0; i < 20; ++i)
            text += "<row id=\"" + QString::number(i) + "\"><a>x</a><b>y</b></row>";
        return text + "</root>";
    };
    QTest::newRow("ten unclosed <br> in a short answer") << answer(10) << true;
    QTest::newRow("thirty unclosed <br> in a short answer") << answer(30) << false;
    QTest::newRow("forty unclosed elements") << QString("<a>").repeated(40) << false;
    QTest::newRow("100000 unclosed elements") << QString("<a>").repeated(100000) << false;
}

void TestXml::tooComplex() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    TRecordingPrompt prompt;
    TXMLBuffers buffers(&prompt);
    const std::unique_ptr<TXMLDocument> document = buffers.ParseXMLCode(text);
    QCOMPARE(bool(document), accepted);
    if (accepted) {
        QVERIFY(prompt.messages.isEmpty());
        QCOMPARE(document->fDocumentElement->fChildNodes.FindNode(u"result")->Text(), "10");
    } else {
        QCOMPARE(prompt.messages,
                 QStringList("Nieprawidłowy format definicji XML.\r\n\r\n" + XMLTooComplexText()));
        TXMLBuffers silent(nullptr);
        QVERIFY(!silent.ParseXMLCode(text));
    }
}

void TestXml::fileRegistry() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("moduly.xml");
    const QDateTime stamp = QDateTime::currentDateTime().addSecs(-3600);
    const auto writeFile = [&](const QByteArray &bytes, const QDateTime &time) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        QVERIFY(file.flush()); // a later flush would move the time stamp to now
        QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
    };
    TRecordingPrompt prompt;
    TXMLBuffers buffers(&prompt);

    writeFile("<Moduly v='1'/>", stamp);
    TXMLDocument *document = buffers.ParseXMLFile(folder.filePath("Moduly"));
    QVERIFY(document);
    QCOMPARE(document->fDocumentElement->getAttributes(u"v"), "1");
    QCOMPARE(buffers.XMLs().count(folder.filePath("moduly.xml").toLower()), 1u);

    // Same time stamp: not read again, even though the content changed.
    writeFile("<Moduly v='2'/>", stamp);
    QCOMPARE(buffers.ParseXMLFile(folder.filePath("MODULY.xml")), document);
    QCOMPARE(document->fDocumentElement->getAttributes(u"v"), "1");

    // A later time stamp: read again into the same document.
    writeFile("<Moduly v='3'>x<b/></Moduly>", stamp.addSecs(10));
    QCOMPARE(buffers.ParseXMLFile(folder.filePath("Moduly"), false), document);
    QCOMPARE(document->fDocumentElement->getAttributes(u"v"), "3");
    QCOMPARE(document->fDocumentElement->Text(), QString());

    QVERIFY(!buffers.ParseXMLFile(folder.filePath("brak")));
    QVERIFY(prompt.messages.isEmpty());

    // A failed re-read drops the registration; the next read registers the file anew.
    writeFile(QByteArray("<a>").repeated(40), stamp.addSecs(20));
    QVERIFY(!buffers.ParseXMLFile(folder.filePath("Moduly")));
    const QString name = folder.filePath("moduly.xml").toLower();
    QCOMPARE(prompt.messages, QStringList("Nieprawidłowy format definicji modułów. [" + name + "]\r\n\r\n" +
                                          XMLTooComplexText()));
    QVERIFY(buffers.XMLs().empty());
    writeFile("<m/>", stamp.addSecs(30));
    document = buffers.ParseXMLFile(folder.filePath("Moduly"));
    QVERIFY(document);
    QCOMPARE(document->fDocumentElement->fLocalName, "m");
}

void TestXml::getAttrInt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("not a number") << "<e a='x'/>" << 7;
    QTest::newRow("number") << "<e a='12'/>" << 12;
    QTest::newRow("negative") << "<e a='-3'/>" << -3;
    QTest::newRow("decimal fraction") << "<e a='1.5'/>" << 7;
    QTest::newRow("empty") << "<e a=''/>" << 7;
    QTest::newRow("missing") << "<e b='12'/>" << 7;
}

void TestXml::getAttrInt() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    TXMLBuffers buffers(nullptr);
    std::unique_ptr<TXMLDocument> document = buffers.ParseXMLCode(text);
    QCOMPARE(TXMLBuffers::GetAttr(document->fDocumentElement, "a", 7), expected);
}

void TestXml::getAttrText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pseudo HTML") << "<e a='a_ b [[i]]c[[/i]]'/>"
                                 << "a&nbsp;b <i>c</i>";
    QTest::newRow("entities") << "<e a='&AMP;lt; &rt; &amp;amp;'/>"
                              << "&lt; > &amp;";
    QTest::newRow("trimmed") << "<e a=' x '/>"
                             << "x";
    QTest::newRow("default decoded too") << "<e/>"
                                         << "<b>";
}

void TestXml::getAttrText() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    TXMLBuffers buffers(nullptr);
    std::unique_ptr<TXMLDocument> document = buffers.ParseXMLCode(text);
    QCOMPARE(TXMLBuffers::GetAttr(document->fDocumentElement, "a", QString("[[b]]")), expected);
}

// Names are shared for the whole process only up to a bound; a text full of made-up names goes past it
// and every name still reads as written, also after its document is gone.
void TestXml::manyNames() {
    constexpr int count = 60000;
    QString text = "<r>";
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("<Name_%1/>").arg(i, 5, 10, QLatin1Char('0'));
    text += "</r>";
    TXMLBuffers buffers(nullptr);
    std::unique_ptr<TXMLDocument> document = buffers.ParseXMLCode(text);
    QVERIFY(document && document->fDocumentElement);
    const IXMLNodeList &names = document->fDocumentElement->fChildNodes;
    QCOMPARE(names.GetCount(), count);
    QCOMPARE(names.GetNode(0)->fLocalName, "name_00000");
    const QString last = names.GetNode(count - 1)->fLocalName;
    QCOMPARE(names.FindNode(u"name_30000"), names.GetNode(30000));
    document.reset();
    QCOMPARE(last, "name_59999");
}

// A UTF-8 text assembled from pieces as they come is the text of all its bytes decoded at once (with or
// without the decoder's state at the end), however the pieces cut its sequences, valid or not, and a
// byte order mark inside the text.
void TestXml::utf8TextAssembler_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("piece"); // bytes per piece
    const QByteArray mixed("\xEF\xBB\xBF<a>Łódź \xC3\xB3\xFF\xC3</a>\xEF\xBB\xBF\xF0\x9F\x98\x80x\xE2\x82");
    const QByteArray large = QByteArray("<r>zażółć gęślą jaźń</r>").repeated(300000);
    for (const int piece : {1, 2, 3, 5, 16384}) {
        QTest::addRow("mixed in pieces of %d", piece) << mixed << piece;
        QTest::addRow("no byte below 0x80, pieces of %d", piece)
            << QByteArray("ąę\xFF\x80").repeated(9) << piece;
    }
    QTest::newRow("empty") << QByteArray() << 7;
    QTest::newRow("large in pieces of 16384") << mixed + large + mixed << 16384;
    QTest::newRow("large in one piece") << mixed + large + mixed << int(large.size() * 2);
}

void TestXml::utf8TextAssembler() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, piece);
    for (const bool dropUnfinishedEnd : {false, true}) {
        TUtf8TextAssembler assembler(dropUnfinishedEnd);
        // Room taken for all the bytes, or grown piece by piece.
        if (dropUnfinishedEnd)
            assembler.Reserve(bytes.size());
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            assembler.Append(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(piece, bytes.size() - at)));
        QStringDecoder whole(QStringDecoder::Utf8, dropUnfinishedEnd ? QStringDecoder::Flag::Default
                                                                     : QStringDecoder::Flag::Stateless);
        QCOMPARE(assembler.Finish(), QString(whole.decode(bytes)));
        assembler.Append("\xEF\xBB\xBFz");
        QCOMPARE(assembler.Finish(), "z");
    }
}

void TestXml::utf8TextAssemblerRandom() {
    static const char *const pieces[] = {"a",        "\xC3",         "\xA9",        "\xE2\x82", "\xAC",
                                         "\xF0\x9F", "\x98\x80",     "\xFF",        "\x80",     "<",
                                         "\xC0\x80", "\xED\xA0\x80", "\xEF\xBB\xBF"};
    QRandomGenerator random(20261218);
    for (int i = 0; i < 20000; ++i) {
        QByteArray bytes;
        for (int k = random.bounded(14); k > 0; --k)
            bytes += pieces[random.bounded(int(std::size(pieces)))];
        const bool dropUnfinishedEnd = i % 2;
        TUtf8TextAssembler assembler(dropUnfinishedEnd);
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype size = std::min<qsizetype>(bytes.size() - at, 1 + random.bounded(5));
            assembler.Append(QByteArrayView(bytes).sliced(at, size));
            at += size;
        }
        QStringDecoder whole(QStringDecoder::Utf8, dropUnfinishedEnd ? QStringDecoder::Flag::Default
                                                                     : QStringDecoder::Flag::Stateless);
        QVERIFY2(assembler.Finish() == QString(whole.decode(bytes)), bytes.toHex().constData());
    }
}

// An observer of the rows sees, and takes out of the tree, exactly the children the whole tree gives the
// document element's imports, in their order, whatever the rescans of unclosed elements make of them;
// the rest of the tree is the same, its links whole. Rows that cross chunks and lists too long for a
// chunk are taken back without a trace (ASan sees a node destroyed twice or freed memory read).
void TestXml::rowObserver_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows"); // children the document's imports have in the whole tree

    const QString row = "<row><id>%1</id><a x='%1'><![CDATA[<%1>]]></a></row>";
    QString rows;
    for (int i = 0; i < 5; ++i)
        rows += row.arg(i);
    QTest::newRow("well formed") << "<z><result>10</result><createtable name='t'><field name='a'/>"
                                    "</createtable><import table='t'>" +
                                        rows + "</import><import table='u' clear='true'/></z>"
                                 << 5;
    QTest::newRow("row unclosed at the end")
        << "<z><import table='t'>" + rows + "<row><id>9</id><a>x</a>" << 8;
    QTest::newRow("import unclosed, nested import rescanned")
        << "<z><import table='t'>" + rows + "<import table='u'>" + row.arg(7) + "</import>" << 7;
    QTest::newRow("closing tag of the import inside a row")
        << "<z><import table='t'><row><id>1</id></import></row><row><id>2</id></row></import></z>" << 1;
    QTest::newRow("rows outside an import and nested rows")
        << "<z>" + row.arg(1) + "<import table='t'><row><id>2</id>" + row.arg(3) + "</row><x/></import>" +
               row.arg(4) + "</z>"
        << 2;
    QTest::newRow("self-closing rows")
        << "<z><import table='t'><row/><row id='1'/>" + row.arg(2) + "</import></z>" << 3;
    QTest::newRow("imports of a later top-level element")
        << "<a/><z><import table='t'>" + rows + "</import></z>" << 0;
    QTest::newRow("document unclosed") << "<z><import table='t'>" + rows + "</import>" << 5;
    QString wide = "<z><import table='w'>";
    for (int i = 0; i < 400; ++i) {
        wide += "<row><id>" + QString::number(i) + "</id>";
        for (int c = 0; c < (i % 50 == 7 ? 1500 : 12); ++c)
            wide += "<c" + QString::number(c % 40) + " v='1'>" + QString::number(c) + "</c" +
                    QString::number(c % 40) + ">";
        wide += "</row>";
    }
    QTest::newRow("rows across chunks, some longer than one") << wide + "</import></z>" << 400;
}

void TestXml::rowObserver() {
    QFETCH(QString, text);
    QFETCH(int, rows);
    for (const int every : {0, 1, 2}) {
        const TObservedParse expected = ExpectedObservation(text, every);
        const TObservedParse observed = ObservedParse(text, every);
        QVERIFY(expected.parsed && observed.parsed);
        QCOMPARE(observed.taken, expected.taken);
        QCOMPARE(observed.closed, expected.closed);
        QCOMPARE(observed.tree, expected.tree);
        if (every == 1)
            QCOMPARE(observed.taken.size(), rows);
    }
}

// Random and damaged texts observed: the same as the whole tree shows, or the same parse error.
void TestXml::rowObserverRandom() {
    QRandomGenerator random(20261218);
    for (int i = 0; i < 3000; ++i) {
        QString text = MutatedText(random);
        if (i % 3 == 0)
            text = "<z><import table='t'>" + RandomText(random) + RandomText(random);
        const int every = 1 + i % 2;
        const TObservedParse expected = ExpectedObservation(text, every);
        const TObservedParse observed = ObservedParse(text, every);
        QVERIFY2(observed.parsed == expected.parsed, qPrintable(text));
        QVERIFY2(observed.taken == expected.taken, qPrintable(text));
        QVERIFY2(observed.closed == expected.closed, qPrintable(text));
        QVERIFY2(observed.tree == expected.tree, qPrintable(text));
    }
}

// Rows taken give their memory back to the next ones: a long import parses in the store's first few
// blocks, where the same rows kept grow the tree into blocks mapped on their own.
void TestXml::rowObserverReusesMemory() {
    class TMeasuring : public TTakingObserver {
    public:
        using TTakingObserver::TTakingObserver;
        bool ImportChildClosed(const IXMLNode &import, const IXMLNode &child) override {
            mostMapped = std::max(mostMapped, MappedLargePageBytes());
            return TTakingObserver::ImportChildClosed(import, child);
        }
        size_t mostMapped = 0;
    };
    QString text = "<z><result>10</result><import table='t'>";
    for (int i = 0; i < 20000; ++i)
        text += "<row><id>" + QString::number(i) + "</id><a>x</a><b>y</b><c>z</c></row>";
    text += "</import></z>";
    const size_t before = MappedLargePageBytes();
    for (const int every : {1, 0}) {
        TMeasuring observer(every);
        TXMLDocument document;
        document.fCode = text;
        document.fRowObserver = &observer;
        document.setActive(true);
        QCOMPARE(observer.taken.size(), every ? 20000 : 0);
        QCOMPARE(observer.mostMapped > before, every == 0);
    }
}

// What the observer raises ends the parse and comes out of ParseXMLCode as it was raised, not as a
// parsing error with a message; the parser's own error still comes as one.
void TestXml::rowObserverError() {
    class TFailing : public TXMLRowObserver {
    public:
        bool ImportChildClosed(const IXMLNode &, const IXMLNode &child) override {
            if (child.getAttributes(u"id") == QLatin1String("2"))
                throw std::runtime_error("row 2");
            ++rows;
            return true;
        }
        void DocumentChildClosed(const IXMLNode &) override {}
        int rows = 0;
    } observer;
    TRecordingPrompt prompt;
    TXMLBuffers buffers(&prompt);
    const QString text = "<z><import><row id='1'/><row id='2'/><row id='3'/></import></z>";
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, buffers.ParseXMLCode(text, &observer));
    QCOMPARE(observer.rows, 1);
    QVERIFY(prompt.messages.isEmpty());

    TTakingObserver taking(1);
    QVERIFY(!buffers.ParseXMLCode("<z><import>" + QString("<a>").repeated(40), &taking));
    QCOMPARE(prompt.messages,
             QStringList("Nieprawidłowy format definicji XML.\r\n\r\n" + XMLTooComplexText()));
}

QTEST_GUILESS_MAIN(TestXml)
// An answer's text decoded into memory advised for large pages reads exactly as the plain decoders read
// it, below and above the size from which the memory is advised (a BOM, bad and unfinished sequences).
void TestXml::decodeLargeText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("charset"); // empty: UTF-8 as QString::fromUtf8 reads it
    const QByteArray mixed("\xEF\xBB\xBF<a>Łódź \xC3\xB3\xFF\xC3</a>");
    const QByteArray large = QByteArray("<r>zażółć gęślą jaźń</r>").repeated(300000);
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("small utf8") << mixed + "\xE2\x82" << QByteArray();
    QTest::newRow("large utf8") << mixed + large + "\xE2\x82" << QByteArray();
    QTest::newRow("large latin2") << large << QByteArray("ISO-8859-2");
}

void TestXml::decodeLargeText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, charset);
    if (charset.isEmpty()) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QCOMPARE(DecodeLargeText(utf8, bytes), QString::fromUtf8(bytes));
    } else {
        QStringDecoder decoder(charset.constData());
        QStringDecoder reference(charset.constData());
        QCOMPARE(DecodeLargeText(decoder, bytes), reference.decode(bytes));
    }
}

#include "tst_xml.moc"
