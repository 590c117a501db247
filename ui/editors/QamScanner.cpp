#include "ui/editors/QamScanner.h"

#include <QDate>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

Q_LOGGING_CATEGORY(lcScanner, "zorvek.editors.scanner", QtWarningMsg)

} // namespace

QString FreeScanFileName(const QString &folder, bool asPdf) {
    QString base = folder;
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    base += QStringLiteral("Scan") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QString ext = asPdf ? QStringLiteral(".pdf") : QStringLiteral(".png");
    if (asPdf && !QFileInfo::exists(base + ext))
        return base + ext;
    for (int n = 1;; ++n) {
        const QString name = base + QLatin1Char('-') + QString::number(n) + ext;
        if (!QFileInfo::exists(name))
            return name;
    }
}

bool WriteScanFile(const QList<TScannedPage> &pages, const QString &fileName, bool asPdf,
                   const QString &author, QString *error) {
    Q_UNUSED(pages);
    Q_UNUSED(fileName);
    Q_UNUSED(asPdf);
    Q_UNUSED(author);
    if (error)
        *error = QStringLiteral("Skanowanie nie jest jeszcze dostępne.");
    return false;
}

QString ScanToFile(QWidget *parent, const QString &folder, bool asPdf) {
    Q_UNUSED(parent);
    qCInfo(lcScanner) << "scanning not available yet:" << folder << asPdf;
    return {};
}
