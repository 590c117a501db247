// The update download's steps: the installer, then its signature, both first under a ".download"
// name; the check of the signature; the move to their own names (the signature first, so that the
// installer's name appears only when both are whole); the restart. A failed or refused download
// leaves nothing behind; a stopped one keeps its part.
#include "extras/mAutoPobieranie.h"

#include "extras/InstallerSignature.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>

#include <limits>
#include <tuple>

#include "ui_mAutoPobieranie.h"

namespace {

Q_LOGGING_CATEGORY(lcAutoPobieranie, "zorvek.update", QtWarningMsg)

const QString SignatureSuffix = QStringLiteral(".sig");
constexpr int StartDelayMs = 100; // the download begins once the window has been drawn
constexpr int RestartPauseMs = 100;

} // namespace

TfAutoPobieranie::TfAutoPobieranie(TAutoPobieranieOptions options, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfAutoPobieranie>()), fOptions(std::move(options)),
      fTransfer(fOptions.FtpPassword) {
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    ui->imgLogo->setPixmap(fOptions.Logo.pixmap(44, 44));
    ui->imgLogo->setToolTip(fOptions.ProducerPage.toString());
    ui->imgLogo->installEventFilter(this);
    connect(ui->btnZamknij, &QPushButton::clicked, this, &TfAutoPobieranie::reject);
}

TfAutoPobieranie::~TfAutoPobieranie() = default;

QString TfAutoPobieranie::TargetFile(const QString &folder, const QString &url) {
    const qsizetype separator = qMax(url.lastIndexOf(u'/'), url.lastIndexOf(u'\\'));
    return folder + u'/' + url.mid(separator + 1);
}

void TfAutoPobieranie::reject() {
    fTransfer.Abort();
    QDialog::reject();
}

void TfAutoPobieranie::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (fStarted)
        return;
    fStarted = true;
    QTimer::singleShot(StartDelayMs, this, &TfAutoPobieranie::Pobierz);
}

bool TfAutoPobieranie::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ui->imgLogo && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && fOptions.OpenUrl) {
        fOptions.OpenUrl(fOptions.ProducerPage);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfAutoPobieranie::SetStep(const QString &text) { ui->GroupBox1->setTitle(text); }

TUpdateTransfer::TResult TfAutoPobieranie::FetchInto(const QString &address, const QString &file,
                                                     const TTransferEvents &events) {
    QFile target(file);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lcAutoPobieranie) << "cannot write" << file << target.errorString();
        return TUpdateTransfer::TResult::Failed;
    }
    return fTransfer.Fetch(address, target, events);
}

void TfAutoPobieranie::Pobierz() {
    if (fTransfer.Aborted())
        return;
    const QString target = TargetFile(fOptions.UpdateFolder, fOptions.URL);
    const QString partial = target + PartialSuffix();
    const QString signature = target + SignatureSuffix;
    const QString signaturePartial = signature + PartialSuffix();

    QProgressBar *bar = ui->ProgressBar1;
    TTransferEvents events;
    events.Step = [this](const QString &text) { SetStep(text); };
    events.WorkBegin = [this, bar](qint64 total) {
        fScale = total > std::numeric_limits<int>::max() ? 1024 : 1;
        bar->setMinimum(0);
        bar->setValue(0);
        if (total > 0)
            bar->setMaximum(int(total / fScale));
    };
    events.Work = [this, bar](qint64 count) { bar->setValue(int(qMin(count / fScale, qint64(bar->maximum())))); };
    events.WorkEnd = [bar] { bar->setValue(bar->maximum()); };

    for (const auto &[address, file, progress] :
         {std::tuple{fOptions.URL, partial, events}, std::tuple{fOptions.URL + SignatureSuffix, signaturePartial,
                                                                TTransferEvents{}}}) {
        const auto result = FetchInto(address, file, progress);
        if (result == TUpdateTransfer::TResult::Aborted)
            return;
        if (result == TUpdateTransfer::TResult::Failed) {
            QFile::remove(partial);
            QFile::remove(signaturePartial);
            return Fail();
        }
    }

    SetStep(QStringLiteral("Analiza pliku..."));
    if (!VerifyDetachedSignature(partial, signaturePartial, fOptions.PublicKey)) {
        qCWarning(lcAutoPobieranie) << "the downloaded installer is not signed by the publisher; removed";
        QFile::remove(partial);
        QFile::remove(signaturePartial);
        return Fail();
    }
    for (const auto &[from, to] : {std::pair{signaturePartial, signature}, std::pair{partial, target}}) {
        QFile::remove(to);
        if (!QFile::rename(from, to)) {
            qCWarning(lcAutoPobieranie) << "cannot rename" << from << "to" << to;
            return Fail();
        }
    }

    SetStep(QStringLiteral("Ponowne uruchomienie..."));
    for (int turn = 0; turn < 2; ++turn) {
        QCoreApplication::processEvents();
        QThread::msleep(RestartPauseMs);
    }
    if (fTransfer.Aborted())
        return;
    if (fOptions.Restart)
        fOptions.Restart();
    done(1);
}

void TfAutoPobieranie::Fail() {
    if (fOptions.ShowMessage)
        fOptions.ShowMessage(QStringLiteral("Nie udało się dokonać aktualizacji."), QString());
    done(0);
}
