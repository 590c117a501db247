// The registry of parsed XML documents: texts parsed for their callers, file documents kept and
// re-read when their file is newer, and the two attribute readers with defaults and decoding.
#include "xml/QamXMLBuffer.h"

#include "util/QamError.h"
#include "util/QamInlineUtils.h"
#include "util/QamUserPrompt.h"
#include "xml/QamXMLParser.h"

#include <QFileInfo>
#include <exception>

namespace {

// Two line breaks between a fixed message and the error's own text.
const QString ErrorSeparator = QStringLiteral("\r\n\r\n");

QString ErrorText(const std::exception &error) {
    if (const auto *qamError = dynamic_cast<const EQamError *>(&error))
        return qamError->Message();
    return QString::fromLocal8Bit(error.what());
}

// The file a registered name stands for: the program names its files in lower case, so the
// lower-cased file name is looked for first, then the name as given. Empty when neither exists.
QString ExistingFile(const QString &path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString lowered = path.left(slash + 1) + path.mid(slash + 1).toLower();
    for (const QString &candidate : {lowered, path}) {
        const QFileInfo info(candidate);
        if (info.isFile())
            return candidate;
    }
    return QString();
}

} // namespace

TXMLBuffers::TXMLBuffers(TUserPrompt *prompt) : fPrompt(prompt) {}

TXMLBuffers::~TXMLBuffers() = default;

std::unique_ptr<TXMLDocument> TXMLBuffers::ParseXMLCode(const QString &Code, TXMLRowObserver *observer) {
    auto document = std::make_unique<TXMLDocument>();
    document->fCode = Code;
    document->fRowObserver = observer;
    try {
        document->setActive(true);
    } catch (const std::exception &error) {
        if (document->RowObserverFailed())
            throw;
        ShowError(QStringLiteral("Nieprawidłowy format definicji XML.") + ErrorSeparator + ErrorText(error));
        return nullptr;
    }
    return document;
}

TXMLDocument *TXMLBuffers::ParseXMLFile(const QString &FileName, bool Buff) {
    QString path = FileName;
    if (!QFileInfo(path).fileName().contains(u'.'))
        path += QStringLiteral(".xml");
    const QString name = path.toLower();
    const QString file = ExistingFile(path);

    const auto registered = fXMLs.find(name);
    std::unique_ptr<TXMLDocument> created;
    TXMLDocument *document = nullptr;
    if (registered == fXMLs.end()) {
        if (file.isEmpty())
            return nullptr;
        created = std::make_unique<TXMLDocument>();
        document = created.get();
    } else {
        document = registered->second->XML.get();
    }
    document->fAllBuffers = Buff;

    const qint64 stamp = file.isEmpty() ? 0 : DateTimeToUnix(QFileInfo(file).lastModified());
    if (registered != fXMLs.end()) {
        // A file that vanished or did not change keeps the document read before.
        if (file.isEmpty() || stamp <= registered->second->DateMod)
            return document;
        document->setActive(false);
        registered->second->DateMod = stamp;
    }

    try {
        document->LoadFromFile(file);
        document->setActive(true);
    } catch (const std::exception &error) {
        ShowError(QStringLiteral("Nieprawidłowy format definicji modułów. [") + name + QStringLiteral("]") +
                  ErrorSeparator + ErrorText(error));
        if (registered != fXMLs.end())
            fXMLs.erase(registered);
        return nullptr;
    }

    if (created) {
        auto buffer = std::make_unique<TXMLBuffer>();
        buffer->XML = std::move(created);
        buffer->FileName = name;
        buffer->DateMod = stamp;
        fXMLs.emplace(name, std::move(buffer));
    }
    return document;
}

qint32 TXMLBuffers::GetAttr(const IXMLNode *D, const QString &P, qint32 Def) {
    if (!D)
        return Def;
    bool ok = false;
    const qint32 value = D->getAttributesDef(P, QString::number(Def)).toInt(&ok, 10);
    return ok ? value : Def;
}

QString TXMLBuffers::GetAttr(const IXMLNode *D, const QString &P, const QString &Def) {
    QString value = D ? D->getAttributesDef(P, Def) : Def;
    value.replace(QLatin1String("&lt;"), QLatin1String("<"), Qt::CaseInsensitive);
    value.replace(QLatin1String("&rt;"), QLatin1String(">"), Qt::CaseInsensitive);
    value.replace(QLatin1String("&amp;"), QLatin1String("&"), Qt::CaseInsensitive);
    return DecodePseudoHTML(value);
}

void TXMLBuffers::ShowError(const QString &text) {
    qCWarning(lcXml).noquote() << text;
    if (fPrompt)
        fPrompt->ShowPlainMessage(text);
}
