// The naive model of the scanning rules; see XmlReferenceParser.h.
#include "XmlReferenceParser.h"

namespace {

// Builds a node tree by mutual recursion: the scan of one level finds a tag, the tag is made into
// a node, and the node's content is scanned as the next level. An end position handed back up
// tells each outer scan where to go on. Every level reads the same text and draws on one element
// budget; overrunning it throws through the whole recursion, which the entry function turns into
// nullopt.
struct TTooMany {};

// Cuts code units up to 0x20 only, so a no-break space stays, unlike with QString::trimmed.
QString Trim(const QString &text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text[from].unicode() <= 0x20)
        ++from;
    while (to > from && text[to - 1].unicode() <= 0x20)
        --to;
    return text.mid(from, to - from);
}

class TReference {
public:
    TReference(const QString &text, bool allBuffers, int maxElements)
        : T(text), L(text.size()), fAllBuffers(allBuffers), fElementsLeft(maxElements) {}

    // Sets end only when a tag that yields no node closes the level; if the text runs out, end
    // keeps the caller's value. In "<a><b>x</a>" the "</a>" closes b with end 12, then a runs out
    // and keeps end 4, so the outer scan reads "<b>" again and b appears both inside a and after
    // it.
    void ParseCode(TReferenceNode &P, qsizetype j, qsizetype &end) {
        bool inCData = false;
        bool inComment = false;
        bool inDouble = false;
        bool inSingle = false;
        // Zero means no open tag, which is free because positions start at 1. Quotes count only
        // while a tag is open, so the apostrophe in "it's" changes nothing.
        qsizetype tagStart = 0;
        while (j <= L) {
            // Tested before comments and quotes, so a section opens inside either of them, and
            // their flags still hold after it.
            if (j + 8 <= L && Is(j, u"<![CDATA["))
                inCData = true;
            if (inCData) {
                if (j + 2 <= L && Is(j, u"]]>")) {
                    inCData = false;
                    j += 3;
                } else {
                    j += 1;
                }
                continue;
            }
            // Three characters open a comment and the end is sought from the same position, so
            // "<!-->" is a complete comment.
            if (!inDouble && !inSingle && j + 2 <= L && Is(j, u"<!-"))
                inComment = true;
            if (inComment) {
                if (j + 2 <= L && Is(j, u"-->")) {
                    inComment = false;
                    j += 3;
                } else {
                    j += 1;
                }
                continue;
            }
            const QChar c = At(j);
            if (c == u'"' && !inSingle && tagStart > 0) {
                inDouble = !inDouble;
            } else if (c == u'\'' && !inDouble && tagStart > 0) {
                inSingle = !inSingle;
            } else if (c == u'<' && j < L && At(j + 1) != u'?' && !inDouble && !inSingle) {
                // A later unquoted "<" replaces an earlier one, so in "1 < 2</a>" the lone one is
                // dropped.
                tagStart = j;
            } else if (c == u'>' && tagStart > 0 && !inDouble && !inSingle) {
                qsizetype childEnd = 0;
                std::optional<TReferenceNode> node =
                    GenerujNode(T.mid(tagStart - 1, j - tagStart + 1), j + 1, childEnd);
                if (node) {
                    P.children.push_back(std::move(*node));
                    tagStart = 0;
                    j = childEnd;
                    continue;
                }
                end = childEnd;
                return;
            }
            j += 1;
        }
    }

private:
    QChar At(qsizetype j) const { return T[j - 1]; }
    bool Is(qsizetype j, QStringView what) const { return QStringView(T).mid(j - 1, what.size()) == what; }

    // Returns nullopt for a closing or empty tag, with end just past it; the closing name is never
    // compared with the open element's.
    std::optional<TReferenceNode> GenerujNode(QString g, qsizetype N, qsizetype &end) {
        end = N;
        if (!g.startsWith(u'<') || !g.endsWith(u'>'))
            return std::nullopt;
        g = g.mid(1, g.size() - 2);
        if (g.isEmpty())
            return std::nullopt;
        const bool selfClosing = g.endsWith(u'/');
        if (selfClosing)
            g.chop(1);
        g = Trim(g);
        const qsizetype blank = g.indexOf(u' ');
        const QString name = (blank < 0 ? g : g.left(blank)).toLower();
        if (name.isEmpty() || name.startsWith(u'/'))
            return std::nullopt;
        // Rescanned elements are charged again, which bounds the repeated work that unclosed tags
        // cause.
        if (--fElementsLeft < 0)
            throw TTooMany();
        TReferenceNode node;
        node.name = name;
        QString rest = blank < 0 ? QString() : Trim(g.mid(blank + 1));
        while (!rest.isEmpty()) {
            qsizetype k = 0;
            bool inDouble = false;
            bool inSingle = false;
            // Splits at blanks outside quotes, so x = "1" gives three attributes: x, = and "1".
            for (; k < rest.size(); ++k) {
                if (rest[k] == u'"' && !inSingle)
                    inDouble = !inDouble;
                else if (rest[k] == u'\'' && !inDouble)
                    inSingle = !inSingle;
                else if (rest[k] == u' ' && !inDouble && !inSingle)
                    break;
            }
            AddParse(node, rest.left(k));
            rest = Trim(rest.mid(k + 1));
        }
        if (selfClosing)
            return node;
        ParseCode(node, N, end);
        // The range includes the closing tag, cut off below at the last "<"; for an unclosed
        // element end is still N and the content is empty.
        QString content = T.mid(N - 1, end - N);
        const qsizetype lastTag = content.lastIndexOf(u'<');
        if (lastTag >= 0)
            content.truncate(lastTag);
        bool isText = false;
        if (Trim(content).startsWith(QLatin1String("<![CDATA["))) {
            content.remove(QLatin1String("<![CDATA["), Qt::CaseInsensitive);
            content.remove(QLatin1String("]]>"), Qt::CaseInsensitive);
            isText = true;
        } else {
            isText = !content.contains(u'<');
        }
        // Content with markup is kept only with fAllBuffers, unless it begins with a CDATA
        // section.
        if (fAllBuffers || isText)
            node.text = content;
        return node;
    }

    // A token without "=" serves as both name and value, quotes included.
    static void AddParse(TReferenceNode &node, QString token) {
        token = Trim(token);
        QString name = token;
        QString value = token;
        const qsizetype equals = token.indexOf(u'=');
        if (equals >= 0) {
            name = token.left(equals);
            value = Trim(token.mid(equals + 1));
            // The size check keeps a value that is a single quote character from being taken as a
            // pair.
            if (value.size() > 1 && ((value.startsWith(u'"') && value.endsWith(u'"')) ||
                                     (value.startsWith(u'\'') && value.endsWith(u'\''))))
                value = value.mid(1, value.size() - 2);
        }
        value.replace(QLatin1String("&gt;"), QLatin1String(">"), Qt::CaseInsensitive);
        value.replace(QLatin1String("&lt;"), QLatin1String("<"), Qt::CaseInsensitive);
        value.replace(QLatin1String("&nbsp;"), QLatin1String(" "), Qt::CaseInsensitive);
        node.attributes.append({name, value});
    }

    const QString T;
    const qsizetype L;
    const bool fAllBuffers;
    int fElementsLeft;
};

} // namespace

// A closing tag at the top level ends the parse, so "</a><b/>" gives an empty list, not nullopt.
std::optional<std::vector<TReferenceNode>> ReferenceParse(const QString &text, bool allBuffers,
                                                          int maxElements) {
    TReference reference(text, allBuffers, maxElements);
    TReferenceNode root;
    qsizetype end = 0;
    try {
        reference.ParseCode(root, 1, end);
    } catch (const TTooMany &) {
        return std::nullopt;
    }
    return std::move(root.children);
}
