// The scanner behind TXMLDocument: builds the tree of one text by the program's lenient rules. Used
// only inside xml/; the rest of the program reads documents through TXMLBuffers::ParseXMLCode.
#pragma once

#include <QLoggingCategory>
#include <QString>

class IXMLNode;
class IXMLNodeList;

Q_DECLARE_LOGGING_CATEGORY(lcXml)

// Parses text into root's children (every top-level element). allBuffers: every element keeps its
// raw inner text; otherwise only elements whose content is text (no markup, or CDATA) keep it.
// Malformed text never fails. The one exception is a text whose unclosed elements would make the
// work grow far beyond what its size needs (each unclosed level is scanned again by its parent, which
// doubles the work per level): once the counted work passes a bound of a few tenths of a second plus
// a share per character, EQamError with XMLTooComplexText. root's tree is left empty then.
void ParseXMLTree(const QString &text, IXMLNode &root, bool allBuffers);

// Reads the attribute token buffer[start, start + size) into a new node appended to list.
void AddXMLAttribute(IXMLNodeList &list, const QString &buffer, qsizetype start, qsizetype size);

// The message of the error above.
QString XMLTooComplexText();
