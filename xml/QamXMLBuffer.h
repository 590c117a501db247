// TXMLBuffers: the one entry point that turns XML text into a TXMLDocument. Every server response is
// parsed by ParseXMLCode (the caller owns the result); documents read from files are kept one per
// file name and re-read only when the file changed. Errors raised while parsing are shown through
// the program's single place for messages and give no document.
#pragma once

#include "xml/QamXMLProvider.h"

#include <QString>
#include <map>
#include <memory>

class TUserPrompt;

// One registered file document.
class TXMLBuffer {
public:
    std::unique_ptr<TXMLDocument> XML; // the parsed file, owned
    QString FileName;                  // registered (lower-cased) name
    qint64 DateMod = 0;                // last-write time read, as DateTimeToUnix seconds
};

class TXMLBuffers {
public:
    // prompt shows the error messages; it may be null (errors are then only logged).
    explicit TXMLBuffers(TUserPrompt *prompt);
    ~TXMLBuffers();
    TXMLBuffers(const TXMLBuffers &) = delete;
    TXMLBuffers &operator=(const TXMLBuffers &) = delete;

    // A new, active document of Code, owned by the caller; null (after a message) when parsing
    // raised an error. An empty Code gives an inactive document whose fDocumentElement is null.
    // observer (may be null) is told of the rows as they are parsed; an error it raises is no
    // parsing error: it passes on to the caller as it is.
    std::unique_ptr<TXMLDocument> ParseXMLCode(const QString &Code, TXMLRowObserver *observer = nullptr);
    // The registered, up-to-date document of a file (".xml" added to a name without an extension);
    // owned by the registry. Null when the file does not exist, or (after a message) when parsing
    // raised an error.
    TXMLDocument *ParseXMLFile(const QString &FileName, bool Buff = true);

    // Attribute P of D as a decimal integer; Def when it is missing or not one (or D is null).
    static qint32 GetAttr(const IXMLNode *D, const QString &P, qint32 Def);
    // Attribute P of D (Def when missing) with "&lt;", "&rt;", "&amp;" turned into "<", ">", "&"
    // (any case), then DecodePseudoHTML.
    static QString GetAttr(const IXMLNode *D, const QString &P, const QString &Def);

    // Registered file documents by lower-cased file name.
    const std::map<QString, std::unique_ptr<TXMLBuffer>> &XMLs() const { return fXMLs; }

private:
    void ShowError(const QString &text);

    TUserPrompt *fPrompt; // borrowed; may be null
    std::map<QString, std::unique_ptr<TXMLBuffer>> fXMLs;
};
