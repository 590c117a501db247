// Scanning through SANE for the attachment editor: the user picks a device (remembered in the
// setting "ScannerDevice"), sets the device's own options, and the device delivers one image per
// page until the user stops or the feeder runs empty. The pages become one PDF, or the first page
// one PNG image, in the given folder under the name "Scan" + today's date (+ "-n" when taken).
#pragma once

#include <QImage>
#include <QList>
#include <QString>

class QWidget;

// The scan dialog, run modally. Returns the written file, or an empty string when the user
// cancelled or the scan failed (after the user was told why).
QString ScanToFile(QWidget *parent, const QString &folder, bool asPdf);

// One delivered page with the resolution it was scanned at.
struct TScannedPage {
    QImage Image;
    double Dpi = 0; // dots per inch; 0 when the device does not tell
};

// The first free name for a scan in folder: "Scan" + yyyy-mm-dd + ".pdf", then "-1", "-2" ... for
// a PDF; "Scan" + date + "-n.png" from n = 1 for an image.
QString FreeScanFileName(const QString &folder, bool asPdf);

// Writes the pages as one PDF (each page sized to its image at its resolution; author and creator
// the given text, producer "Zorvek") or the first page as a PNG image. False with error filled when
// the file cannot be written; nothing half-written is left under the name.
bool WriteScanFile(const QList<TScannedPage> &pages, const QString &fileName, bool asPdf,
                   const QString &author, QString *error);
