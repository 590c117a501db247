// Scanning through SANE for the attachment editor: the user picks a device (remembered in the
// setting "ScannerDevice"), sets the device's own options, and the device delivers one image per
// page until the user stops or the feeder runs empty. The pages become one PDF, or the first page
// one PNG image, in the given folder under the name "Scan" + today's date (+ "-n" when taken).
#pragma once

#include "ui/editors/QamScannerDevice.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QThread;

namespace Ui {
class TfSkaner;
}

// What a scan gave its caller: the written file (empty when the user cancelled or the scan failed,
// after the user was told why), its page count and the last page for a preview.
struct TScanResult {
    QString FileName;
    int Pages = 0;
    QImage LastPage;
};

// The scan dialog, run modally.
TScanResult ScanToFile(QWidget *parent, const QString &folder, bool asPdf);

// The first free name for a scan in folder: "Scan" + yyyy-mm-dd + ".pdf", then "-1", "-2" ... for
// a PDF; "Scan" + date + "-n.png" from n = 1 for an image.
QString FreeScanFileName(const QString &folder, bool asPdf);

// Writes the pages as one PDF (each page sized to its image at its resolution; author and creator
// the given text, producer "Zorvek") or the first page as a PNG image. False with error filled when
// the file cannot be written; nothing half-written is left under the name.
bool WriteScanFile(const QList<TScannedPage> &pages, const QString &fileName, bool asPdf,
                   const QString &author, QString *error);

// The scan dialog: the device list, the chosen device's options, the pages scanned so far with a
// preview of the last one, progress and the stop of a running scan. Listing and scanning run in a
// worker thread; the window answers meanwhile.
class TfSkaner : public QDialog {
    Q_OBJECT

public:
    // folder: where the file goes; author: the PDF's author and creator.
    TfSkaner(const QString &folder, bool asPdf, const QString &author, QWidget *parent = nullptr);
    ~TfSkaner() override;

    Ui::TfSkaner *Form() const { return ui.get(); }
    // The written file once the dialog is accepted.
    const QString &FileName() const { return fFileName; }
    int PageCount() const { return int(fPages.size()); }
    QImage LastPage() const { return fPages.isEmpty() ? QImage() : fPages.last().Image; }
    // A device search or a scan is running.
    bool Busy() const { return fWorker != nullptr; }
    // Sets one of the device's options as its control does; false after showing why.
    bool SetOption(const QString &name, const QVariant &value);

    void btnSkanujClick();
    void btnPrzerwijClick();
    // Writes the pages and closes the window with the file.
    void btnOKClick();

protected:
    void reject() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FindDevices();
    void OpenDevice();
    void BuildOptions();
    QWidget *OptionControl(const TScannerOption &option);
    void ShowProgress(int share);
    void PageArrived(const TScannedPage &page);
    void ScanFinished(const QString &error);
    void ShowPreview();
    void ShowStatus(const QString &text, bool isError = false);
    void UpdateControls();
    // Runs work in the worker thread, then done in the window's thread.
    void RunInWorker(std::function<void()> work, std::function<void()> done);
    // Waits for a running worker after asking a scan to stop.
    void StopWorker();

    std::unique_ptr<Ui::TfSkaner> ui;
    std::unique_ptr<TSaneScanner> fScanner;
    QThread *fWorker = nullptr; // the running search or scan, none when idle
    QList<TScannedPage> fPages; // the pages of the document so far
    QString fFolder;
    bool fAsPdf;
    QString fAuthor;
    QString fFileName;
};
