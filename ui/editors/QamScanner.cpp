/*
 * Scans pages through SANE, previews them and writes them to one PDF or PNG file. Searching for
 * devices and scanning run in a worker thread, while opening a device and setting options happen
 * in the GUI thread. Pages and progress come back as queued calls, so widgets and fPages are
 * touched in the GUI thread alone. FindDevices creates the scanner session, OpenDevice opens a
 * device in it, and the options panel is rebuilt from the scanner. A PNG is written when its scan
 * ends, a PDF when the user presses OK.
 */
#include "ui/editors/QamScanner.h"

#include "util/QamSettings.h"

#include "ui_QamScanner.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSpinBox>
#include <QThread>

#include <climits>

namespace {

Q_LOGGING_CATEGORY(lcScanner, "zorvek.editors.scanner", QtWarningMsg)

const QString DeviceSetting = QStringLiteral("ScannerDevice");

// A PDF text string: UTF-16 big-endian with its byte-order mark, in hex.
QByteArray PdfText(const QString &text) {
    // Hex needs no escaping of brackets or backslashes, and each code unit gives four digits: "Zł"
    // becomes feff005a0142 between the angle brackets.
    QByteArray bytes("\xFE\xFF", 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    return '<' + bytes.toHex() + '>';
}

// Qt's PDF writer names itself as the producer and has no author; a standard incremental update
// appended to the document gives it an information dictionary with the three fields.
bool AppendDocumentInfo(QByteArray &pdf, const QString &author, const QString &producer) {
    // The last ones are the newest. A missing startxref gives -1 and so fails the order test as
    // well.
    const qsizetype trailerAt = pdf.lastIndexOf("trailer");
    const qsizetype startAt = pdf.lastIndexOf("startxref");
    if (trailerAt < 0 || startAt < trailerAt)
        return false;
    const QString trailer = QString::fromLatin1(pdf.mid(trailerAt, startAt - trailerAt));
    // /Size is one more than the highest object number, which makes it the first free number: with
    // /Size 12 the new object is 12 and the new /Size 13.
    const auto size = QRegularExpression(QStringLiteral("/Size\\s+(\\d+)")).match(trailer);
    const auto root = QRegularExpression(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)")).match(trailer);
    const auto previous = QRegularExpression(QStringLiteral("^startxref\\s+(\\d+)"))
                              .match(QString::fromLatin1(pdf.mid(startAt, 40)));
    if (!size.hasMatch() || !root.hasMatch() || !previous.hasMatch())
        return false;
    const QByteArray object = size.captured(1).toLatin1();
    if (!pdf.endsWith('\n'))
        pdf.append('\n');
    // Offsets count bytes from the start of the file, so each is taken just before the part it
    // points to is appended. Anything inserted ahead of that part later would make it wrong.
    const qsizetype objectAt = pdf.size();
    pdf += object + " 0 obj\n<< /Author " + PdfText(author) + " /Creator " + PdfText(author) + " /Producer " +
           PdfText(producer) + " /CreationDate (D:" +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")).toLatin1() +
           ") >>\nendobj\n";
    const qsizetype xrefAt = pdf.size();
    // One entry, which the format fixes at 20 bytes: ten digits of offset, a blank, five of
    // generation, a blank, "n", and a two-byte line end, here blank and newline.
    pdf += "xref\n" + object + " 1\n" + QByteArray::number(objectAt).rightJustified(10, '0') + " 00000 n \n";
    // /Prev links to the table written before, through which the earlier objects stay reachable.
    pdf += "trailer\n<< /Size " + QByteArray::number(object.toInt() + 1) + " /Root " +
           root.captured(1).toLatin1() + " /Info " + object + " 0 R /Prev " +
           previous.captured(1).toLatin1() + " >>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return true;
}

// The pages as one PDF in memory, each page the size of its image at its resolution.
QByteArray PdfDocument(const QList<TScannedPage> &pages, const QString &author) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setCreator(author);
        QPainter painter;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            const TScannedPage &page = pages.at(i);
            // A page without a resolution counts as 72 dpi, one point per pixel. At 300 dpi, 2480
            // pixels make 2480 * 72 / 300 = 595.2 points.
            const double dpi = page.Dpi > 0 ? page.Dpi : 72;
            const QSizeF points(page.Image.width() * 72.0 / dpi, page.Image.height() * 72.0 / dpi);
            writer.setPageSize(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch));
            writer.setPageMargins(QMarginsF());
            // begin() opens the first page and newPage() each later one, both with the size set
            // above, hence the order. WriteScanFile takes the empty result as a failure.
            if (i == 0 ? !painter.begin(&writer) : !writer.newPage())
                return {};
            painter.drawImage(writer.pageLayout().fullRectPixels(writer.resolution()), page.Image);
        }
        painter.end();
    }
    return buffer.data();
}

} // namespace

// A PDF tries the bare date first, then "-1", "-2" and so on; a PNG starts at "-1". An empty
// folder gives a name relative to the current directory.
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

// QSaveFile collects the data in a temporary file and puts it in place at commit(), so a failure
// leaves an existing file as it was. error must point to a string and is written on failure alone.
// A PNG takes the first page of the list.
bool WriteScanFile(const QList<TScannedPage> &pages, const QString &fileName, bool asPdf,
                   const QString &author, QString *error) {
    const QString failure = asPdf ? QStringLiteral("Wystąpił błąd podczas generowania pliku PDF.")
                                  : QStringLiteral("Wystąpił błąd podczas zapisywania obrazu.");
    if (pages.isEmpty()) {
        *error = failure;
        return false;
    }
    QSaveFile file(fileName);
    bool written = file.open(QIODevice::WriteOnly);
    if (written && asPdf) {
        QByteArray pdf = PdfDocument(pages, author);
        written = !pdf.isEmpty() && AppendDocumentInfo(pdf, author, QStringLiteral("Zorvek")) &&
                  file.write(pdf) == pdf.size();
    } else if (written) {
        QImage image = pages.first().Image;
        if (pages.first().Dpi > 0) {
            // PNG stores resolution per metre: 300 / 0.0254 is 11811.02, rounded to 11811. The
            // local copy is changed, not the page in the list.
            const int dotsPerMeter = qRound(pages.first().Dpi / 0.0254);
            image.setDotsPerMeterX(dotsPerMeter);
            image.setDotsPerMeterY(dotsPerMeter);
        }
        written = image.save(&file, "PNG");
    }
    if (written && file.commit())
        return true;
    qCWarning(lcScanner) << "scan not written to" << fileName << file.errorString();
    file.cancelWriting();
    *error = failure + QLatin1Char(' ') + file.errorString();
    return false;
}

TScanResult ScanToFile(QWidget *parent, const QString &folder, bool asPdf) {
    // The document's author is the main window's caption, the top of the opener's chain.
    QWidget *top = parent;
    while (top && top->parentWidget())
        top = top->parentWidget();
    const QString author =
        top && !top->windowTitle().isEmpty() ? top->windowTitle() : QApplication::applicationName();
    TfSkaner dialog(folder, asPdf, author, parent);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return {dialog.FileName(), dialog.PageCount(), dialog.LastPage()};
}

TfSkaner::TfSkaner(const QString &folder, bool asPdf, const QString &author, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfSkaner>()), fFolder(folder), fAsPdf(asPdf), fAuthor(author) {
    ui->setupUi(this);
    // A single image is written as soon as its page arrives.
    ui->btnOK->setVisible(fAsPdf);
    connect(ui->btnSkanuj, &QPushButton::clicked, this, &TfSkaner::btnSkanujClick);
    connect(ui->btnPrzerwij, &QPushButton::clicked, this, &TfSkaner::btnPrzerwijClick);
    connect(ui->btnOK, &QPushButton::clicked, this, &TfSkaner::btnOKClick);
    connect(ui->btnAnuluj, &QPushButton::clicked, this, &TfSkaner::reject);
    connect(ui->btnSzukajSkanerow, &QPushButton::clicked, this, &TfSkaner::FindDevices);
    // activated is emitted for a choice by the user, not when code fills the box or sets its
    // index, so the device search can fill the list without opening anything.
    connect(ui->cbSkaner, &QComboBox::activated, this, &TfSkaner::OpenDevice);
    connect(ui->cbZaawansowane, &QCheckBox::toggled, this, &TfSkaner::BuildOptions);
    // Creates fScanner, which BuildOptions and UpdateControls use without a null test, so neither
    // may be called before this.
    FindDevices();
}

TfSkaner::~TfSkaner() {
    // The worker uses this object and fScanner, so it has to end before the members are destroyed.
    StopWorker();
}

void TfSkaner::FindDevices() {
    if (Busy())
        return;
    // A new SANE session: many backends look for their devices only when they start.
    fScanner.reset();
    // Separate from the reset above, as a plain assignment would create the new session while the
    // old one still existed.
    fScanner = std::make_unique<TSaneScanner>();
    ui->cbSkaner->clear();
    BuildOptions();
    ShowStatus(QStringLiteral("Szukanie skanerów..."));
    // Both steps share these results without a lock: the worker fills them, and the second step
    // reads them after the thread has ended.
    auto devices = std::make_shared<QList<TScannerInfo>>();
    auto error = std::make_shared<QString>();
    RunInWorker([this, devices, error] { *devices = fScanner->Devices(error.get()); },
                [this, devices, error] {
                    if (!error->isEmpty())
                        return ShowStatus(*error, true);
                    if (devices->isEmpty())
                        return ShowStatus(
                            QStringLiteral("Nie znaleziono żadnego skanera. Sprawdź, czy skaner "
                                           "jest podłączony i włączony, i kliknij „Szukaj ponownie”."),
                            true);
                    for (const TScannerInfo &device : *devices)
                        ui->cbSkaner->addItem(device.Title, device.Name);
                    const int remembered =
                        ui->cbSkaner->findData(TQamSettings().GetFromConfigString(DeviceSetting, {}));
                    // findData() gives -1 for a remembered device that is absent, and the first
                    // one found is taken instead. Setting the index emits no activated signal,
                    // hence the direct call of OpenDevice.
                    ui->cbSkaner->setCurrentIndex(std::max(0, remembered));
                    OpenDevice();
                });
}

void TfSkaner::OpenDevice() {
    const QString name = ui->cbSkaner->currentData().toString();
    if (Busy() || name.isEmpty() || name == fScanner->DeviceName())
        return;
    QString error;
    if (fScanner->Open(name, &error)) {
        // Remembered after a successful open, so a device that fails does not replace the stored
        // one.
        TQamSettings().SetToConfigString(DeviceSetting, name);
        ShowStatus(QStringLiteral("Połóż dokument na skanerze i kliknij „Skanuj”."));
    } else {
        ShowStatus(error, true);
    }
    BuildOptions();
    UpdateControls();
}

void TfSkaner::BuildOptions() {
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("panelOpcje"));
    auto *form = new QFormLayout(panel);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    const bool advanced = ui->cbZaawansowane->isChecked();
    QString group; // a group's heading waits for its first shown option
    for (const TScannerOption &option : fScanner->Options()) {
        if (option.Kind == TScannerOption::Group) {
            group = option.Title;
            continue;
        }
        if (option.Advanced && !advanced)
            continue;
        // The heading is used up by its first option. A group whose options are all skipped shows
        // none, as the next group overwrites the title.
        if (!group.isEmpty()) {
            auto *heading = new QLabel(group);
            heading->setStyleSheet(QStringLiteral("font-weight: bold;"));
            form->addRow(heading);
            group.clear();
        }
        QWidget *control = OptionControl(option);
        control->setObjectName(option.Name);
        control->setToolTip(option.Description);
        if (option.Kind == TScannerOption::Bool || option.Kind == TScannerOption::Button)
            form->addRow(control);
        else
            form->addRow(option.Title + QLatin1Char(':'), control);
    }
    // The new panel replaces (and frees) the old one, so this never runs inside a control's signal.
    ui->scrollOpcje->setWidget(panel);
}

// Each branch gives the control its start value before connecting it, so building the panel sends
// nothing to the device. Keep that order in a new branch, or a rebuild could write options back
// and ask for another rebuild.
QWidget *TfSkaner::OptionControl(const TScannerOption &option) {
    const QString name = option.Name;
    const QString unit = option.Unit.isEmpty() ? QString() : QLatin1Char(' ') + option.Unit;
    if (option.Kind == TScannerOption::Bool) {
        auto *box = new QCheckBox(option.Title);
        box->setChecked(option.Value.toBool());
        connect(box, &QCheckBox::toggled, this, [this, name](bool on) { SetOption(name, on); });
        return box;
    }
    if (option.Kind == TScannerOption::Button) {
        auto *button = new QPushButton(option.Title);
        connect(button, &QPushButton::clicked, this, [this, name] { SetOption(name, {}); });
        return button;
    }
    if (!option.Choices.isEmpty()) {
        auto *combo = new QComboBox;
        // Numbers are compared as double, so 300 and 300.0 match whatever type holds them. The
        // unit appears in the title alone; the item's data keeps the bare choice for SetOption.
        // ChoiceTitles must be at least as long as Choices.
        const bool numbers = option.Kind != TScannerOption::Text;
        for (qsizetype i = 0; i < option.Choices.size(); ++i) {
            combo->addItem(option.ChoiceTitles.at(i) + (numbers ? unit : QString()), option.Choices.at(i));
            if (numbers ? option.Choices.at(i).toDouble() == option.Value.toDouble()
                        : option.Choices.at(i) == option.Value.toString())
                combo->setCurrentIndex(int(i));
        }
        connect(combo, &QComboBox::activated, this,
                [this, name, combo] { SetOption(name, combo->currentData()); });
        return combo;
    }
    if (option.Kind == TScannerOption::Int) {
        auto *spin = new QSpinBox;
        spin->setRange(option.HasRange ? int(option.Min) : INT_MIN,
                       option.HasRange ? int(option.Max) : INT_MAX);
        spin->setSingleStep(option.Step > 0 ? int(option.Step) : 1);
        spin->setSuffix(unit);
        spin->setValue(option.Value.toInt());
        // With tracking on, typing 300 could set 3, then 30, then 300 on the device.
        spin->setKeyboardTracking(false);
        connect(spin, &QSpinBox::valueChanged, this, [this, name](int value) { SetOption(name, value); });
        return spin;
    }
    if (option.Kind == TScannerOption::Fixed) {
        auto *spin = new QDoubleSpinBox;
        spin->setDecimals(2);
        spin->setRange(option.HasRange ? option.Min : -32768.0, option.HasRange ? option.Max : 32767.0);
        spin->setSingleStep(option.Step > 0 ? option.Step : 1.0);
        spin->setSuffix(unit);
        spin->setValue(option.Value.toDouble());
        spin->setKeyboardTracking(false);
        connect(spin, &QDoubleSpinBox::valueChanged, this,
                [this, name](double value) { SetOption(name, value); });
        return spin;
    }
    auto *edit = new QLineEdit(option.Value.toString());
    connect(edit, &QLineEdit::editingFinished, this, [this, name, edit] { SetOption(name, edit->text()); });
    return edit;
}

// The control already shows the user's choice when this runs, so a refused value needs a rebuild
// just as a reported reload does. A plain success leaves the panel, and the focus in it, alone.
bool TfSkaner::SetOption(const QString &name, const QVariant &value) {
    bool reload = false;
    QString error;
    const bool done = fScanner->SetOption(name, value, &reload, &error);
    if (!done)
        ShowStatus(error, true);
    // The controls show the device's values again; later, as the call may come from one of them.
    if (!done || reload)
        QMetaObject::invokeMethod(this, &TfSkaner::BuildOptions, Qt::QueuedConnection);
    return done;
}

void TfSkaner::btnSkanujClick() {
    if (Busy() || !fScanner->IsOpen())
        return;
    // A document feeder gives pages until it runs empty; a single image needs one page only.
    const bool batch = fAsPdf && fScanner->FeederSelected();
    ShowStatus(QStringLiteral("Skanowanie..."));
    ShowProgress(0);
    fScanner->PrepareScan();
    auto error = std::make_shared<QString>();
    // Both callbacks run in the worker, so they post to the dialog and copy their arguments. Pages
    // posted during the scan are queued ahead of the thread's finished signal, so ScanFinished
    // finds them in fPages.
    RunInWorker(
        [this, batch, error] {
            *error = fScanner->Scan(
                batch,
                [this](const TScannedPage &page) {
                    QMetaObject::invokeMethod(
                        this, [this, page] { PageArrived(page); }, Qt::QueuedConnection);
                },
                [this](int share) {
                    QMetaObject::invokeMethod(
                        this, [this, share] { ShowProgress(share); }, Qt::QueuedConnection);
                });
        },
        [this, error] { ScanFinished(*error); });
}

void TfSkaner::btnPrzerwijClick() {
    // Asks for the end and returns; the worker then finishes by its usual path.
    if (Busy())
        fScanner->Cancel();
}

void TfSkaner::btnOKClick() {
    if (Busy() || fPages.isEmpty())
        return;
    // The name is chosen at the moment of writing, and fFileName is set after success. On a
    // failure the pages stay in fPages.
    const QString fileName = FreeScanFileName(fFolder, fAsPdf);
    QString error;
    if (!WriteScanFile(fPages, fileName, fAsPdf, fAuthor, &error))
        return ShowStatus(error, true);
    qCInfo(lcScanner) << fPages.size() << "pages written to" << fileName;
    fFileName = fileName;
    accept();
}

void TfSkaner::PageArrived(const TScannedPage &page) {
    // Pages add up over several scans, so a PDF can be built sheet by sheet.
    fPages.append(page);
    ui->lStron->setText(QStringLiteral("Stron: ") + QString::number(fPages.size()));
    ShowPreview();
}

void TfSkaner::ScanFinished(const QString &error) {
    ShowProgress(0);
    // The order matters: an error is shown ahead of a cancellation, and either keeps a PNG from
    // being written. Pages that arrived earlier stay in fPages, so a PDF can still be saved from
    // them.
    if (!error.isEmpty())
        ShowStatus(error, true);
    else if (fScanner->Cancelled())
        ShowStatus(QStringLiteral("Skanowanie zostało przerwane."));
    else if (!fAsPdf && !fPages.isEmpty())
        btnOKClick();
    else
        ShowStatus(QStringLiteral("Zeskanowano stron: %1. Połóż następną stronę i kliknij „Skanuj” albo "
                                  "zapisz dokument.")
                       .arg(fPages.size()));
}

void TfSkaner::ShowProgress(int share) {
    // A negative share turns the bar into a busy indicator through the range 0 to 0. A share of 40
    // gives the range 0 to 100 and the value 40.
    ui->progress->setRange(0, share < 0 ? 0 : 100);
    ui->progress->setValue(std::max(0, share));
}

void TfSkaner::ShowPreview() {
    if (fPages.isEmpty())
        return;
    // Scaled from the full image each time, so repeated resizing does not blur the preview.
    ui->ImageHolder->setPixmap(QPixmap::fromImage(fPages.last().Image.scaled(
        ui->ImageHolder->contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TfSkaner::ShowStatus(const QString &text, bool isError) {
    ui->lStatus->setText(text);
    ui->lStatus->setStyleSheet(isError ? QStringLiteral("color: #b00020;") : QString());
}

// Call it after the worker, the open device or the finished set of pages has changed. Stopping
// needs an open device as well as a running worker.
void TfSkaner::UpdateControls() {
    const bool busy = Busy();
    const bool open = fScanner->IsOpen();
    ui->cbSkaner->setEnabled(!busy && ui->cbSkaner->count() > 0);
    ui->btnSzukajSkanerow->setEnabled(!busy);
    ui->scrollOpcje->setEnabled(!busy && open);
    ui->cbZaawansowane->setEnabled(!busy && open);
    ui->btnSkanuj->setEnabled(!busy && open);
    ui->btnPrzerwij->setEnabled(busy && open);
    ui->btnOK->setEnabled(!busy && !fPages.isEmpty());
}

// The dialog is the connection's context, so work runs in the new thread and done in the GUI
// thread. fWorker holds a single thread, so callers check Busy() first.
void TfSkaner::RunInWorker(std::function<void()> work, std::function<void()> done) {
    QThread *thread = QThread::create(std::move(work));
    thread->setParent(this);
    fWorker = thread;
    connect(thread, &QThread::finished, this, [this, thread, done = std::move(done)] {
        thread->deleteLater();
        // Cleared ahead of done(), which may reach OpenDevice or btnOKClick; both return at once
        // while Busy().
        fWorker = nullptr;
        done();
        UpdateControls();
    });
    thread->start();
    UpdateControls();
}

void TfSkaner::StopWorker() {
    if (!fWorker)
        return;
    // Without this request wait() would block until the scan had run to its end. wait() does not
    // run the event loop, so calls the worker queued are still pending afterwards.
    fScanner->Cancel();
    fWorker->wait();
}

void TfSkaner::reject() {
    // Escape and closing the window arrive here as well as the cancel button, so the worker has
    // ended whichever way the user leaves.
    StopWorker();
    QDialog::reject();
}

void TfSkaner::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    ShowPreview();
}
