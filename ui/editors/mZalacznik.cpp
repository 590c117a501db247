/*
 * Attaches a picked or scanned file to a project or note, or changes the fields of an existing
 * attachment. SetSendFile stores the chosen path in SendFile, which the whole save then reads. A
 * save runs CheckSendFile, UploadToFtp and the base class's btnOKClick in that order. fFtpName
 * links the steps: when the upload has filled it, SaveParams registers the stored name, otherwise
 * it hands over the local file, if there is one.
 */
#include "ui/editors/mZalacznik.h"

#include "ui/editors/EditorHost.h"
#include "ui/editors/QamEditorFields.h"
#include "ui/editors/QamScanner.h"
#include "util/QamError.h"

#include "ui_mZalacznik.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPushButton>

namespace {

// The default level is warning, so the debug message in RefreshAfterSave appears only when logging
// rules enable it.
Q_LOGGING_CATEGORY(lcZalacznik, "zorvek.editors.attachment", QtWarningMsg)

const QString ProblemTitle = QStringLiteral("Problem z załącznikiem");
constexpr int NarrowWidth = 471;
constexpr int WideWidth = 800; // with the scan's preview uncovered

const QString FileFilter = QStringLiteral(
    "Wszystkie pliki (*);;Dokumenty internetowe (*.htm *.html *.php *.phtml);;"
    "Pliki graficzne (*.jpg *.jpeg *.gif *.png *.psd *.tif *.bmp *.pcx);;Pliki muzyczne (*.wav *.mp3);;"
    "Archiwa (*.zip *.7z *.rar *.arj *.cab)");

} // namespace

TfZalacznik::TfZalacznik(TEditorHost &host, QWidget *parent)
    : TQamEditor(host, QStringLiteral("zv_zalaczniki"), QStringLiteral("addattachment"), parent),
      ui(std::make_unique<Ui::TfZalacznik>()) {
    ui->setupUi(this);
    setFixedSize(NarrowWidth, 469);
    connect(ui->btnSzukaj, &QPushButton::clicked, this, &TfZalacznik::btnSzukajClick);
    connect(ui->btnSkanuj, &QPushButton::clicked, this, &TfZalacznik::btnSkanujClick);
    connect(ui->btnZapiszJako, &QPushButton::clicked, this, &TfZalacznik::btnZapiszJakoClick);
    connect(ui->btnPrzerwij, &QPushButton::clicked, this, [this] { Host().CancelTransfer(); });
    FormCreate();
    // The frame's save is wrapped here: the FTP step comes before the command, the progress
    // target stays set for its duration only.
    disconnect(ui->btnOK, &QPushButton::clicked, this, nullptr);
    // Has to come after FormCreate and the disconnect; with the earlier connection still in place
    // one click would start two saves.
    connect(ui->btnOK, &QPushButton::clicked, this, [this] { btnOKClick(ui->btnOK); });
}

TfZalacznik::~TfZalacznik() = default;

// An empty id becomes "0", the value SaveParams sends for an owner that does not apply.
void TfZalacznik::SetOwner(const QString &projectId, const QString &noteId) {
    ID_PROJEKT = projectId.isEmpty() ? QStringLiteral("0") : projectId;
    ID_NOTATKI = noteId.isEmpty() ? QStringLiteral("0") : noteId;
}

// Replaces whatever the name box held, including a name typed by the user. The path is not checked
// until CheckSendFile runs.
void TfZalacznik::SetSendFile(const QString &path) {
    SendFile = path;
    ui->pnazwa->setText(QFileInfo(path).fileName());
}

void TfZalacznik::btnSzukajClick() {
    const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), FileFilter);
    if (!path.isEmpty())
        SetSendFile(path);
}

void TfZalacznik::btnSkanujClick() {
    // A missing setting counts as 0 and gives a PDF; any other number gives a PNG.
    const bool asPdf = Host().GetFromConfigInt(QStringLiteral("FormatAttachment"), 0) == 0;
    const TScanResult scan = ScanToFile(this, QDir::tempPath(), asPdf);
    if (scan.FileName.isEmpty())
        return;
    // From here the scan is a file like a picked one; the window widens to show the last page.
    SetSendFile(scan.FileName);
    ui->lStron->setText(QStringLiteral("Stron: ") + QString::number(scan.Pages));
    ui->panelPodglad->setVisible(true);
    // The window has a fixed size, so it can only be widened by fixing a new one. The height is
    // kept.
    setFixedSize(WideWidth, height());
    // With the initial height of 469 the room is 305 by 409. A scan of 2100 by 2970 is limited by
    // the height and shrinks to about 289 by 409, keeping its proportions.
    const QSize room(WideWidth - NarrowWidth - 24, height() - 60); // the preview beside the form
    ui->ImageHolder->setPixmap(
        QPixmap::fromImage(scan.LastPage.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TfZalacznik::btnZapiszJakoClick() {
    Host().DownloadAttachment(ID);
}

bool TfZalacznik::CheckSendFile() {
    const bool isNew = ID.isEmpty() || ID == QLatin1String("0");
    if (SendFile.isEmpty()) {
        if (!isNew)
            return true; // an edit of the fields only
        Host().MyShowMessage(QStringLiteral("Nie wybrano żadnego pliku załącznika!"), ProblemTitle);
        return false;
    }
    const QFileInfo file(SendFile);
    if (!file.isFile()) {
        Host().MyShowMessage(QStringLiteral("Nie odnaleziono wskazanego pliku: ") + SendFile, ProblemTitle);
        return false;
    }
    // The limit concerns only files sent inside the command: 8388608 bytes pass, 8388609 are
    // refused, and with FTP in use no size is checked here.
    if (!Host().FTPInUse() && file.size() > MaxWebFileSize) {
        Host().MyShowMessage(
            QStringLiteral("Przesyłany plik jest zbyt duży. Maksymalny rozmiar pliku wynosi: ") +
                Host().DostosujSize(MaxWebFileSize) + QStringLiteral(", a przesyłany plik zajmuje ") +
                Host().DostosujSize(file.size()) + QLatin1Char('.'),
            ProblemTitle);
        return false;
    }
    return true;
}

bool TfZalacznik::UploadToFtp() {
    // Cleared first so that a name left from an earlier attempt cannot be registered with this
    // save. Returning true with the name still empty means that no upload was needed.
    fFtpName.clear();
    if (SendFile.isEmpty() || !Host().FTPInUse())
        return true;
    if (!Host().FTPPolacz()) {
        Host().MyShowMessage(QStringLiteral("Nie udało się połączyć z serwerem FTP."),
                             QStringLiteral("Problem z serwerem FTP"));
        return false;
    }
    Host().SetProgressTarget(ui->progress);
    // The cancel button is visible only while FTPSendFile runs.
    ui->btnPrzerwij->setVisible(true);
    fFtpName = Host().FTPSendFile(SendFile);
    ui->btnPrzerwij->setVisible(false);
    Host().FTPRozlacz(true);
    // Reached after success and failure alike, so the host does not keep pointing at a bar that
    // goes away with this window.
    Host().SetProgressTarget(nullptr);
    // The store has told what went wrong; without a stored file nothing is registered.
    return !fFtpName.isEmpty();
}

void TfZalacznik::btnOKClick(QObject *Sender) {
    if (!CheckSendFile())
        return;
    // The form is locked during the transfer, so name, file and permissions cannot change between
    // the upload and the command.
    LockUnlockForm(this, FirstPage(), false);
    const bool uploaded = UploadToFtp();
    if (uploaded) {
        // Without FTP the file travels inside the command: its progress shows here.
        if (fFtpName.isEmpty())
            Host().SetProgressTarget(ui->progress);
        TQamEditor::btnOKClick(Sender);
        Host().SetProgressTarget(nullptr);
    }
    // A successful save started by the button closes the window; only one that is still open, as
    // after a failure, needs unlocking.
    if (isVisible())
        LockUnlockForm(this, FirstPage(), true);
}

QStringList TfZalacznik::SaveParams() {
    QStringList params;
    GetFieldsFromForm(params, this, ui->pgDanePodstawowe);
    GetFieldsFromForm(params, this, ui->pgUprawnienia);
    params << QStringLiteral("projectid=") + ID_PROJEKT << QStringLiteral("noteid=") + ID_NOTATKI
           << QStringLiteral("rowid=") + ID;
    // Three outcomes: an uploaded file is described by its stored name, original name and size; a
    // file without FTP goes as "@file=" with its local path; an edit of the fields alone adds
    // neither.
    if (!fFtpName.isEmpty()) {
        const QFileInfo file(SendFile);
        params << QStringLiteral("ftpfile=") + fFtpName << QStringLiteral("ftpfileorg=") + file.fileName()
               << QStringLiteral("ftpfilesize=") + QString::number(file.size());
    } else if (!SendFile.isEmpty() && QFileInfo(SendFile).isFile()) {
        params << QStringLiteral("@file=") + SendFile;
    }
    return params;
}

bool TfZalacznik::LoadRecord(const QStringList &names) {
    Q_UNUSED(names);
    // Saving a copy needs the id of a stored attachment, so the button is shown once a record has
    // been loaded.
    ui->btnZapiszJako->setVisible(true);
    return true;
}

QString TfZalacznik::RecordName() const {
    return ui->pnazwa->text().trimmed();
}

void TfZalacznik::RefreshAfterSave() {
    // The opener (the attachments page of a project or a note) refreshes its list itself.
    qCDebug(lcZalacznik) << "attachment" << ID << "saved";
}

QWidget *TfZalacznik::FocusControl() const {
    return ui->pnazwa;
}
