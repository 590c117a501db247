// The position scanner of the lenient XML reader and the store of the nodes it makes. One level of
// the tree is one scan of the text from just after its start tag to the closing tag that ends it;
// levels are kept on an explicit stack, so any depth parses without recursion. Element texts are
// slices of the parsed text, names are shared per distinct spelling and nodes are made in blocks, so
// a well-formed document, flat or deep, parses in linear time with few allocations.
#include "xml/QamXMLParser.h"

#include "util/QamError.h"
#include "xml/QamLargePages.h"
#include "xml/QamXMLProvider.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

Q_LOGGING_CATEGORY(lcXml, "zorvek.xml")

namespace {

// The parser's work is counted in steps of roughly a nanosecond each, so that the limit bounds the time
// spent rather than the characters seen: a character the scan looks at one by one costs ScanStep, one
// skipped by a bulk search for the next marker 1/BulkCharacters, a character of a tag read into an
// element ReadStep, a node NodeSteps. A text may spend StepsPerCharacter for each of its characters (a
// well-formed one needs at most about half of that, with a node for every two characters) plus
// StepsAllowance (a few tenths of a second). Only the rescans of nested unclosed elements, which double
// the work per level, reach the limit; ten unclosed "<br>" in a short answer stay far below it.
constexpr qsizetype ScanStep = 8;
constexpr qsizetype BulkCharacters = 4;
constexpr qsizetype ReadStep = 4;
constexpr qsizetype NodeSteps = 1024;
constexpr qsizetype StepsPerCharacter = 1024;
constexpr qsizetype StepsAllowance = qsizetype(1) << 28;

// Markers the scan looks for (constexpr, so that their lengths are known when compiling).
constexpr QStringView CDataStart = u"<![CDATA[";
constexpr QStringView CDataEnd = u"]]>";
constexpr QStringView CommentStart = u"<!-";
constexpr QStringView CommentEnd = u"-->";

// A run [from, to) of the text.
struct TSpan {
    qsizetype from = 0;
    qsizetype to = 0;

    qsizetype size() const { return to - from; }
    bool isEmpty() const { return to <= from; }
};

// Trimming removes blanks and control characters (everything up to U+0020) at both ends.
bool IsTrimmed(QChar c) {
    return c.unicode() <= 0x20;
}

Q_ALWAYS_INLINE TSpan Trimmed(QStringView text, TSpan span) {
    while (span.from < span.to && IsTrimmed(text[span.from]))
        ++span.from;
    while (span.to > span.from && IsTrimmed(text[span.to - 1]))
        --span.to;
    return span;
}

// Whether text[at..] begins with what, inside [at, end). Compares by hand, the first character before
// anything else.
inline bool StartsAt(QStringView text, qsizetype at, qsizetype end, QStringView what) {
    if (at >= end || text[at] != what[0] || at + what.size() > end)
        return false;
    for (qsizetype i = 1; i < what.size(); ++i) {
        if (text[at + i] != what[i])
            return false;
    }
    return true;
}

// Characters that can change the state of a scan inside a tag: every marker begins with "<".
inline bool MattersInTag(char16_t c) {
    return c == u'<' || c == u'>' || c == u'"' || c == u'\'';
}

// The first position in [from, to) that holds one of the characters Wanted; to when there is none.
// Most runs between markers are a few characters, which a plain loop passes sooner (the processor
// runs ahead of it on predicted branches); past those, eight characters are compared at once.
template <char16_t... Wanted>
Q_ALWAYS_INLINE qsizetype FindFirstOf(const char16_t *text, qsizetype from, qsizetype to) {
    const qsizetype shortEnd = std::min(to, from + 16);
    for (; from < shortEnd; ++from) {
        const char16_t c = text[from];
        if (((c == Wanted) || ...))
            return from;
    }
#if defined(__SSE2__)
    while (to - from >= 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + from));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi16(chunk, _mm_set1_epi16(static_cast<short>(Wanted))))),
         ...);
        if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)))
            return from + std::countr_zero(mask) / 2;
        from += 8;
    }
#endif
    for (; from < to; ++from) {
        const char16_t c = text[from];
        if (((c == Wanted) || ...))
            return from;
    }
    return to;
}

// The first what inside span; -1 when there is none.
template <char16_t What>
Q_ALWAYS_INLINE qsizetype IndexIn(QStringView text, TSpan span) {
    const qsizetype at = FindFirstOf<What>(text.utf16(), span.from, span.to);
    return at < span.to ? at : -1;
}

// The first blank outside a quoted run (a double quote opens and closes a double-quoted run, a single
// quote a single-quoted run, each only while the other kind is not open); span.to when there is none.
qsizetype BlankOutsideQuotes(QStringView text, TSpan span) {
    bool inDouble = false;
    bool inSingle = false;
    for (qsizetype at = span.from;; ++at) {
        at = FindFirstOf<u' ', u'"', u'\''>(text.utf16(), at, span.to);
        if (at == span.to)
            return span.to;
        const char16_t c = text.utf16()[at];
        if (c == u'"' && !inSingle)
            inDouble = !inDouble;
        else if (c == u'\'' && !inDouble)
            inSingle = !inSingle;
        else if (c == u' ' && !inDouble && !inSingle)
            return at;
    }
}

// One attribute token: name before the first "=" (the whole token without one), value after it,
// trimmed and without one pair of surrounding quotes.
struct TAttributeParts {
    TSpan name;
    TSpan value;
    TXMLText::TKind kind = TXMLText::Plain;
};

TAttributeParts SplitAttribute(QStringView text, TSpan token) {
    token = Trimmed(text, token);
    TAttributeParts parts;
    const qsizetype equals = IndexIn<u'='>(text, token);
    if (equals < 0) {
        parts.name = token;
        parts.value = token;
    } else {
        parts.name = {token.from, equals};
        parts.value = Trimmed(text, {equals + 1, token.to});
        if (parts.value.size() > 1) {
            const QChar first = text[parts.value.from];
            const QChar last = text[parts.value.to - 1];
            if ((first == u'"' && last == u'"') || (first == u'\'' && last == u'\'')) {
                ++parts.value.from;
                --parts.value.to;
            }
        }
    }
    if (IndexIn<u'&'>(text, parts.value) >= 0)
        parts.kind = TXMLText::Entities;
    return parts;
}

// FNV-1a over the characters: names are short, so this beats a general-purpose byte hash.
struct TNameHash {
    size_t operator()(std::u16string_view name) const {
        size_t hash = 14695981039346656037u;
        for (const char16_t c : name)
            hash = (hash ^ c) * 1099511628211u;
        return hash;
    }
};

// Whether two spellings are the same, compared a word of four characters at a time: names are short.
inline bool SameSpelling(std::u16string_view a, std::u16string_view b) {
    const size_t size = a.size();
    if (size != b.size())
        return false;
    const auto word = [](const char16_t *at) {
        quint64 value;
        std::memcpy(&value, at, sizeof value);
        return value;
    };
    if (size >= 4) {
        // Whole words, then the last four characters (which may overlap the words before them).
        for (size_t i = 0; i + 4 < size; i += 4) {
            if (word(a.data() + i) != word(b.data() + i))
                return false;
        }
        return word(a.data() + size - 4) == word(b.data() + size - 4);
    }
    for (size_t i = 0; i < size; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// Names by their spelling in the text. A response repeats a handful of names in every row, in the
// same order, so each name remembers the one that came after it last time, which is looked at before
// the table.
struct TNames {
    struct TEntry {
        std::u16string_view spelling;
        QString name;
        TEntry *next = nullptr; // the name met after this one last time
    };

    std::unordered_map<std::u16string_view, TEntry, TNameHash> all; // spelling -> shared name
    TEntry *last = nullptr;                                         // the name met last
};

class TXMLScanner {
public:
    TXMLScanner(TXMLNodeStore &store, bool allBuffers, TXMLRowObserver *observer)
        : fView(store.Text()), fStore(store), fAllBuffers(allBuffers), fObserver(observer),
          fStepsLeft(StepsPerCharacter * fView.size() + StepsAllowance) {}

    void Parse(IXMLNode &root);

private:
    // One element whose content is being scanned (the unnamed root at the bottom).
    struct TLevel {
        IXMLNode *node = nullptr;
        qsizetype contentStart = 0;   // first character after the start tag
        qsizetype position = 0;       // where the scan goes on
        size_t firstChild = 0;        // this level's first entry in fPending
        IXMLNode *previous = nullptr; // child added last; the next one is linked to it
    };

    bool Scan(qsizetype from, TSpan &tag);
    bool SkipCData(qsizetype &j, qsizetype &looks) const;
    bool SkipComment(qsizetype &j, qsizetype &looks) const;
    IXMLNode *ReadTag(TSpan tag, IXMLNode *parent, bool &selfClosing);
    void AddAttribute(IXMLNode *element, TSpan token);
    void CloseLevel(const TLevel &level, qsizetype end, bool isRoot);
    // Whether the top level is an `import` child of the document element.
    bool InImport() const {
        return fLevels.size() == 3 && fLevels[1].node == fDocumentElement &&
               fLevels[2].node->fLocalName == QLatin1String("import");
    }
    // node, a child of the top level, has closed: the observer is told when it wants to know.
    void Closed(IXMLNode *node);
    const QString &SharedName(TNames &names, TSpan span, bool lowerCase);
    Q_NEVER_INLINE const QString &LookUpName(TNames &names, std::u16string_view key, bool lowerCase);
    void Spend(qsizetype steps) {
        fStepsLeft -= steps;
        if (fStepsLeft < 0)
            TooComplex();
    }
    void CountNode() { Spend(NodeSteps); }
    [[noreturn]] void TooComplex() const;

    const QStringView fView; // the parsed text, kept by the store
    TXMLNodeStore &fStore;
    const bool fAllBuffers;
    TXMLRowObserver *const fObserver;      // may be null
    IXMLNode *fDocumentElement = nullptr;  // the first top-level element, once read
    TXMLNodeStore::TMark fImportChildMark; // the store before the last tag read in an import
    std::vector<TLevel> fLevels;
    // Children of the open levels, in order; a level hands its run to its element when it closes.
    std::vector<IXMLNode *> fPending;
    std::vector<TSpan> fTokens;          // attribute tokens of the tag being read
    std::vector<IXMLNode *> fAttributes; // their nodes
    TNames fElementNames;                // name as written -> lower-cased name
    TNames fAttributeNames;              // name as written -> the same, shared
    qsizetype fStepsLeft;                // work the text may still cost
};

void TXMLScanner::Parse(IXMLNode &root) {
    fLevels.push_back({&root, 0, 0, 0, nullptr});
    while (!fLevels.empty()) {
        TLevel &level = fLevels.back();
        TSpan tag;
        if (!Scan(level.position, tag)) {
            // No closing tag before the end of the text: the element keeps no content, and its
            // parent goes on just after its start tag (where the parent's position already is), so
            // its children are seen again as the parent's own.
            IXMLNode *const closed = level.node;
            CloseLevel(level, level.contentStart, fLevels.size() == 1);
            fLevels.pop_back();
            if (fObserver && !fLevels.empty())
                Closed(closed);
            continue;
        }
        bool selfClosing = false;
        if (fObserver && InImport())
            fImportChildMark = fStore.Mark();
        IXMLNode *added = ReadTag(tag, level.node, selfClosing);
        if (!added) {
            // A closing tag ends this level whatever its name; the parent goes on after it.
            IXMLNode *const closed = level.node;
            CloseLevel(level, tag.to, fLevels.size() == 1);
            fLevels.pop_back();
            if (!fLevels.empty()) {
                fLevels.back().position = tag.to;
                if (fObserver)
                    Closed(closed);
            }
            continue;
        }
        if (!fDocumentElement)
            fDocumentElement = added;
        if (level.previous)
            level.previous->fNextNode = added;
        level.previous = added;
        level.position = tag.to;
        fPending.push_back(added);
        if (!selfClosing) {
            // Member by member: a whole level built on the stack and copied stalls the processor.
            TLevel &opened = fLevels.emplace_back();
            opened.node = added;
            opened.contentStart = opened.position = tag.to;
            opened.firstChild = fPending.size();
        } else if (fObserver) {
            Closed(added);
        }
    }
}

void TXMLScanner::Closed(IXMLNode *node) {
    if (fLevels.size() == 2 && fLevels[1].node == fDocumentElement) {
        try {
            fObserver->DocumentChildClosed(*node);
        } catch (...) {
            throw TXMLObserverFailure{std::current_exception()};
        }
        return;
    }
    if (!InImport())
        return;
    TLevel &import = fLevels.back();
    bool taken = false;
    try {
        taken = fObserver->ImportChildClosed(*import.node, *node);
    } catch (...) {
        throw TXMLObserverFailure{std::current_exception()};
    }
    if (!taken)
        return;
    // The child is the import's last; everything made since its start tag was read is its subtree.
    Q_ASSERT(fPending.back() == node);
    fPending.pop_back();
    import.previous = fPending.size() > import.firstChild ? fPending.back() : nullptr;
    if (import.previous)
        import.previous->fNextNode = nullptr;
    fStore.Rewind(fImportChildMark);
}

// Scans one level from `from` up to the ">" of the next tag outside quotes, comments and CDATA.
// Returns false at the end of the text. Between tags only a "<" can change anything, inside a tag only
// "<", ">" and quotes, inside a comment only a "<" (CDATA opens there too) and "-": the scan jumps from
// one such character to the next. The work is counted as if every character that a jump passes inside
// a tag or a comment were looked at on its own.
bool TXMLScanner::Scan(qsizetype from, TSpan &tag) {
    const char16_t *const text = fView.utf16();
    const qsizetype length = fView.size();
    qsizetype j = from;
    qsizetype tagStart = -1;
    bool inDouble = false;
    bool inSingle = false;
    bool found = false;
    qsizetype looks = 0; // characters looked at one by one
    while (j < length) {
        ++looks;
        if (tagStart < 0) {
            j = FindFirstOf<u'<'>(text, j, length);
            if (j == length)
                break;
        } else if (!MattersInTag(text[j])) {
            const qsizetype runStart = j;
            j = FindFirstOf<u'<', u'>', u'"', u'\''>(text, j + 1, length);
            looks += j - runStart - 1;
            if (j == length)
                break;
        }
        const char16_t c = text[j];
        if (c == u'<') {
            if (StartsAt(fView, j, length, CDataStart)) {
                if (!SkipCData(j, looks))
                    break;
                continue;
            }
            if (inDouble || inSingle) {
                ++j;
                continue;
            }
            if (StartsAt(fView, j, length, CommentStart)) {
                if (!SkipComment(j, looks))
                    break;
                continue;
            }
            // "<?" (the declaration, a processing instruction) never opens a tag.
            if (j + 1 < length && text[j + 1] != u'?')
                tagStart = j;
        } else if (c == u'>') {
            if (!inDouble && !inSingle) {
                tag = {tagStart, j + 1};
                found = true;
                ++j;
                break;
            }
        } else if (c == u'"') {
            if (!inSingle)
                inDouble = !inDouble;
        } else if (!inDouble) {
            inSingle = !inSingle;
        }
        ++j;
    }
    Spend(looks * ScanStep + (j - from) / BulkCharacters);
    return found;
}

// From the "<" of "<![CDATA[" at j to just after the "]]>" that ends it, where nothing else is looked
// at; false (j past the end) when the text ends first.
bool TXMLScanner::SkipCData(qsizetype &j, qsizetype &looks) const {
    const qsizetype end = fView.indexOf(CDataEnd, j + 1);
    if (end < 0) {
        j = fView.size();
        return false;
    }
    ++looks; // the look that finds the end
    j = end + CDataEnd.size();
    return true;
}

// From the "<" of "<!-" at j to just after the "-->" that ends the comment, which may hold CDATA;
// false (j past the end) when the text ends first.
bool TXMLScanner::SkipComment(qsizetype &j, qsizetype &looks) const {
    const char16_t *const text = fView.utf16();
    const qsizetype length = fView.size();
    ++j;
    while (true) {
        const qsizetype next = FindFirstOf<u'<', u'-'>(text, j, length);
        looks += next - j;
        j = next;
        if (j == length)
            return false;
        ++looks;
        if (StartsAt(fView, j, length, CDataStart)) {
            if (!SkipCData(j, looks))
                return false;
            continue;
        }
        if (StartsAt(fView, j, length, CommentEnd)) {
            j += CommentEnd.size();
            return true;
        }
        ++j;
    }
}

// Builds the element of one tag ("<" ... ">") with its attributes; null for a closing tag or "<>".
IXMLNode *TXMLScanner::ReadTag(TSpan tag, IXMLNode *parent, bool &selfClosing) {
    Spend(tag.size() * ReadStep);
    TSpan inner{tag.from + 1, tag.to - 1};
    if (inner.isEmpty())
        return nullptr;
    selfClosing = fView[inner.to - 1] == u'/';
    if (selfClosing)
        --inner.to;
    inner = Trimmed(fView, inner);
    // Trimmed, the name begins with its first character: a closing tag's name is never read.
    if (inner.isEmpty() || fView[inner.from] == u'/')
        return nullptr;
    const qsizetype blank = IndexIn<u' '>(fView, inner);
    const TSpan name{inner.from, blank < 0 ? inner.to : blank};

    CountNode();
    IXMLNode *node = fStore.NewNode(SharedName(fElementNames, name, true), parent);
    if (blank < 0)
        return node;
    fTokens.clear();
    TSpan rest = Trimmed(fView, {blank + 1, inner.to});
    while (!rest.isEmpty()) {
        const qsizetype end = BlankOutsideQuotes(fView, rest);
        fTokens.push_back({rest.from, end});
        rest = Trimmed(fView, {end < rest.to ? end + 1 : rest.to, rest.to});
    }
    fAttributes.clear();
    for (const TSpan token : fTokens)
        AddAttribute(node, token);
    fStore.SetEntries(node->fAttributesNodes, fAttributes.data(), fAttributes.size());
    return node;
}

void TXMLScanner::AddAttribute(IXMLNode *element, TSpan token) {
    const TAttributeParts parts = SplitAttribute(fView, token);
    CountNode();
    IXMLNode *node = fStore.NewNode(SharedName(fAttributeNames, parts.name, false), element);
    if (!parts.value.isEmpty())
        fStore.SetText(*node, parts.value.from, parts.value.size(), parts.kind);
    fAttributes.push_back(node);
}

// Hands the level's children to its element and stores the element's content: the text from just
// after the start tag up to the last "<" before end (which cuts off the closing tag).
void TXMLScanner::CloseLevel(const TLevel &level, qsizetype end, bool isRoot) {
    IXMLNode *node = level.node;
    const bool hasChildren = level.firstChild < fPending.size();
    fStore.SetEntries(node->fChildNodes, fPending.data() + level.firstChild,
                      fPending.size() - level.firstChild);
    fPending.resize(level.firstChild);
    if (isRoot)
        return;

    const qsizetype from = level.contentStart;
    qsizetype to = end;
    for (qsizetype at = end - 1; at >= from; --at) {
        if (fView[at] == u'<') {
            to = at;
            break;
        }
    }
    Spend(end - to);
    if (to <= from)
        return;

    qsizetype firstVisible = from;
    while (firstVisible < to && IsTrimmed(fView[firstVisible]))
        ++firstVisible;
    Spend(firstVisible - from);
    TXMLText::TKind kind = TXMLText::Plain;
    bool isText = fAllBuffers;
    if (StartsAt(fView, firstVisible, to, CDataStart)) {
        kind = TXMLText::CData;
        isText = true;
    } else if (!isText) {
        // Every child's start tag lies in the content, so only a childless element needs a look.
        isText = !hasChildren && !fView.sliced(from, to - from).contains(u'<');
        Spend(to - from);
    }
    if (isText)
        fStore.SetText(*node, from, to - from, kind);
}

// The shared name spelled by span, lower-cased for elements.
// The name met after the last one, or the last one again, is found here without a call; any other
// goes to LookUpName.
Q_ALWAYS_INLINE const QString &TXMLScanner::SharedName(TNames &names, TSpan span, bool lowerCase) {
    const std::u16string_view key(fView.utf16() + span.from, static_cast<size_t>(span.size()));
    TNames::TEntry *const last = names.last;
    if (last) {
        if (last->next && SameSpelling(last->next->spelling, key)) {
            names.last = last->next;
            return names.last->name;
        }
        if (SameSpelling(last->spelling, key))
            return last->name;
    }
    return LookUpName(names, key, lowerCase);
}

const QString &TXMLScanner::LookUpName(TNames &names, std::u16string_view key, bool lowerCase) {
    auto known = names.all.find(key);
    if (known == names.all.end()) {
        const QStringView written(key.data(), static_cast<qsizetype>(key.size()));
        const QString name = TXMLNodeStore::SharedName(lowerCase ? written.toString().toLower() : written);
        known = names.all.emplace(key, TNames::TEntry{key, name}).first;
    }
    TNames::TEntry *const entry = &known->second;
    if (names.last)
        names.last->next = entry;
    names.last = entry;
    return entry->name;
}

void TXMLScanner::TooComplex() const {
    qCDebug(lcXml) << "XML text of" << fView.size() << "characters needs too much work";
    throw EQamError(XMLTooComplexText());
}

} // namespace

namespace {

// The names of every tree, each kept once for the life of the process. An answer names a few dozen
// columns and tags; the bound only stops texts full of made-up names from growing it without end.
class TNamePool {
public:
    QString Shared(QStringView name) {
        const std::u16string_view key(name.utf16(), static_cast<size_t>(name.size()));
        const std::lock_guard lock(fMutex);
        const auto known = fNames.find(key);
        if (known != fNames.end())
            return Viewing(*known);
        if (fCharacters + key.size() > MaxCharacters)
            return name.toString();
        fCharacters += key.size();
        auto characters = std::make_unique_for_overwrite<char16_t[]>(key.size() + 1);
        std::copy(key.begin(), key.end(), characters.get());
        characters[key.size()] = u'\0';
        const std::u16string_view kept(characters.get(), key.size());
        fStorage.push_back(std::move(characters));
        fNames.insert(kept);
        return Viewing(kept);
    }

private:
    static constexpr size_t MaxCharacters = size_t(1) << 18;

    static QString Viewing(std::u16string_view kept) {
        return QString::fromRawData(reinterpret_cast<const QChar *>(kept.data()),
                                    static_cast<qsizetype>(kept.size()));
    }

    std::mutex fMutex;
    std::unordered_set<std::u16string_view, TNameHash> fNames; // views into fStorage
    std::vector<std::unique_ptr<char16_t[]>> fStorage;
    size_t fCharacters = 0;
};

} // namespace

QString TXMLNodeStore::SharedName(QStringView name) {
    // Never destroyed: names handed out may be read until the process ends.
    static TNamePool *const pool = new TNamePool;
    return pool->Shared(name);
}

namespace {

// Chunks a thread keeps for its next stores: enough for a few thousand nodes and their lists.
constexpr size_t SpareChunksKept = 32;

// The chunks kept from the calling thread's stores, freed with the thread.
struct TSpareChunks {
    std::vector<std::byte *> chunks;
    ~TSpareChunks() {
        for (std::byte *chunk : chunks)
            std::free(chunk);
    }
};
thread_local TSpareChunks tSpareChunks;

} // namespace

void TXMLNodeStore::TArena::AddChunk() {
    if (fChunks.size() >= SmallChunks) {
        fChunks.push_back({static_cast<std::byte *>(MapLargePages(LargeChunk)), 0, LargeChunk, true});
        return;
    }
    std::byte *memory = nullptr;
    if (!tSpareChunks.chunks.empty()) {
        memory = tSpareChunks.chunks.back();
        tSpareChunks.chunks.pop_back();
    } else {
        memory = static_cast<std::byte *>(std::aligned_alloc(64, Chunk));
        if (!memory)
            throw std::bad_alloc();
    }
    fChunks.push_back({memory, 0, Chunk, false});
}

void TXMLNodeStore::TArena::Release(const TChunk &chunk) {
    if (chunk.large)
        UnmapLargePages(chunk.memory, LargeChunk);
    else if (tSpareChunks.chunks.size() < SpareChunksKept)
        tSpareChunks.chunks.push_back(chunk.memory);
    else
        std::free(chunk.memory);
}

TXMLNodeStore::TArena::~TArena() {
    for (auto chunk = fChunks.rbegin(); chunk != fChunks.rend(); ++chunk)
        Release(*chunk);
}

void TXMLNodeStore::TArena::Mark(TMark &mark) const {
    mark.chunks = fChunks.size();
    mark.nodesEnd = fChunks.empty() ? 0 : fChunks.back().nodesEnd;
    mark.entriesStart = fChunks.empty() ? 0 : fChunks.back().entriesStart;
}

void TXMLNodeStore::TArena::Rewind(const TMark &mark) {
    if (mark.chunks > 0) {
        TChunk &marked = fChunks[mark.chunks - 1];
        marked.nodesEnd = mark.nodesEnd;
        marked.entriesStart = mark.entriesStart;
    }
    if (fChunks.size() == mark.chunks)
        return;
    // The chunk made last stays, emptied, for the next nodes: were it given back, a run of rows that
    // each cross the end of the marked chunk would have a chunk made and freed for every row. The
    // marked chunk's rest is left unused.
    TChunk last = fChunks.back();
    fChunks.pop_back();
    while (fChunks.size() > mark.chunks) {
        Release(fChunks.back());
        fChunks.pop_back();
    }
    last.nodesEnd = 0;
    last.entriesStart = last.large ? LargeChunk : Chunk;
    fChunks.push_back(last);
}

TXMLNodeStore::TXMLNodeStore(const QString &text) : fText(text), fRoot(NewNode(QString(), nullptr)) {}

TXMLNodeStore::~TXMLNodeStore() {
    // In the order made, so that a parent is freed before its children (it looks at them) and the
    // memory is walked once.
    fMemory.ForEachNodes([](IXMLNode *nodes, size_t count) {
        for (size_t i = 0; i < count; ++i)
            nodes[i].~IXMLNode();
    });
}

TXMLNodeStore::TMark TXMLNodeStore::Mark() const {
    TMark mark;
    fMemory.Mark(mark);
    mark.largeEntries = fLargeEntries.size();
    return mark;
}

void TXMLNodeStore::Rewind(const TMark &mark) {
    fMemory.ForEachNodesSince(mark, [](IXMLNode *nodes, size_t count) {
        for (size_t i = 0; i < count; ++i)
            nodes[i].~IXMLNode();
    });
    fMemory.Rewind(mark);
    fLargeEntries.resize(mark.largeEntries);
}

IXMLNode *TXMLNodeStore::NewNode(const QString &localName, IXMLNode *parentNode) {
    void *memory = fMemory.AllocateNode();
    return ::new (memory) IXMLNode(IXMLNode::TInStore{}, localName, parentNode);
}

void TXMLNodeStore::SetEntries(IXMLNodeList &list, IXMLNode *const *nodes, size_t count) {
    if (count == 0)
        return;
    TXMLNodeEntries &target = list.fLista;
    Q_ASSERT(target.empty());
    if (count >= (size_t(1) << 29))
        throw std::length_error("XML node list too long");
    using TEntry = std::unique_ptr<IXMLNode>;
    const size_t bytes = count * sizeof(TEntry);
    void *memory = nullptr;
    if (bytes > TArena::Chunk / 4) {
        fLargeEntries.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
        memory = fLargeEntries.back().get();
    } else {
        memory = fMemory.AllocateEntries(bytes);
    }
    auto *entries = static_cast<TEntry *>(memory);
    for (size_t i = 0; i < count; ++i)
        ::new (entries + i) TEntry(nodes[i]);
    target.fData = entries;
    target.fSize = static_cast<quint32>(count);
    target.fCapacity = 0;
    target.fInStore = 1;
    target.fOnlyStoreNodes = 1;
}

void ParseXMLTree(TXMLNodeStore &store, bool allBuffers, TXMLRowObserver *observer) {
    // A node's text counts its characters in 32 bits.
    if (size_t(store.Text().size()) > size_t(UINT32_MAX))
        throw std::length_error("XML text too long");
    TXMLScanner scanner(store, allBuffers, observer);
    scanner.Parse(store.Root());
}

void AddXMLAttribute(IXMLNodeList &list, const QString &buffer, qsizetype start, qsizetype size) {
    const TAttributeParts parts = SplitAttribute(buffer, {start, start + size});
    auto node =
        std::make_unique<IXMLNode>(buffer.sliced(parts.name.from, parts.name.size()), list.ParentNode());
    if (!parts.value.isEmpty())
        node->fText = TXMLText(buffer.sliced(parts.value.from, parts.value.size()), parts.kind);
    list.fLista.push_back(std::move(node));
}

QString XMLTooComplexText() {
    return QStringLiteral("Dokument XML jest zbyt złożony: zbyt wiele niezamkniętych elementów.");
}
