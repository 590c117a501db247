// Scanning against SANE's own "test" backend (the configuration lives in a folder of the test's,
// named by SANE_CONFIG_DIR): pages scanned through the dialog into one PDF or one PNG, checked with
// poppler's tools; the device's options as controls; no device and device errors.
#include "SaneTestBackend.h"
#include "ui/editors/QamScanner.h"
#include "util/QamSettings.h"

#include "ui_QamScanner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using TOptions = QList<QPair<QString, QVariant>>; // option name -> value, set in this order

namespace {

const QString Author = QStringLiteral("Zorvek 2013 v1.2 – Żółć");

// One line of a poppler tool's output, split on white space.
QString Run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestScanner : public QObject {
    Q_OBJECT

    QTemporaryDir fHome;
    QString fConfig; // SANE_CONFIG_DIR
    QString fOut;    // where the scans go

    // A dialog with the test device opened and the options set.
    void OpenDialog(std::unique_ptr<TfSkaner> &dialog, bool asPdf, const TOptions &options) {
        dialog = std::make_unique<TfSkaner>(fOut, asPdf, Author);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Busy(), 20000);
        QVERIFY2(dialog->Form()->btnSkanuj->isEnabled(), qPrintable(dialog->Form()->lStatus->text()));
        for (const auto &[name, value] : options)
            QVERIFY2(dialog->SetOption(name, value), qPrintable(name));
    }

    static void Scan(TfSkaner &dialog) {
        dialog.Form()->btnSkanuj->click();
        QVERIFY(dialog.Busy());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Busy(), 60000);
    }

private slots:
    void initTestCase() {
        QVERIFY(fHome.isValid());
        qputenv("XDG_CONFIG_HOME", fHome.filePath(QStringLiteral("config")).toLocal8Bit());
        fConfig = fHome.filePath(QStringLiteral("sane"));
        fOut = fHome.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(fOut));
        QVERIFY(SaneTestBackend::Configure(fConfig));
        if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
            QSKIP("poppler-utils (pdfinfo, pdfimages) is not installed");
    }

    void init() { QDir(fOut).removeRecursively(), QDir().mkpath(fOut); }

    // A device that fails: the reason in the window, no page kept.
    void scanFails_data() {
        QTest::addColumn<TOptions>("options");
        QTest::addColumn<QString>("status");
        QTest::newRow("paper jam") << TOptions{{"read-return-value", "SANE_STATUS_JAMMED"}}
                                   << "Papier zaciął się w podajniku skanera.";
        QTest::newRow("cover open") << TOptions{{"read-return-value", "SANE_STATUS_COVER_OPEN"}}
                                    << "Pokrywa skanera jest otwarta.";
    }
    void scanFails() {
        QFETCH(TOptions, options);
        QFETCH(QString, status);
        std::unique_ptr<TfSkaner> dialog;
        OpenDialog(dialog, true, options);
        if (QTest::currentTestFailed())
            return;
        dialog->Form()->btnSkanuj->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Busy(), 30000);
        QCOMPARE(dialog->Form()->lStatus->text(), status);
        QCOMPARE(dialog->PageCount(), 0);
        QVERIFY(!dialog->Form()->btnOK->isEnabled());
        QVERIFY(dialog->Form()->btnSkanuj->isEnabled());
    }

    // Pages of the test picture (80 x 100 mm) into one PDF: every page sized to its image at the
    // scan resolution, the image embedded whole, the document's author and producer ours.
    void scanToPdf_data() {
        QTest::addColumn<TOptions>("options");
        QTest::addColumn<int>("scans");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("dpi");
        const QPair<QString, QVariant> grid{"test-picture", "Grid"};
        QTest::newRow("flatbed, two scans, gray") << TOptions{grid, {"resolution", 100}} << 2 << 2 << 100;
        // The test feeder runs empty after ten pages.
        QTest::newRow("feeder, colour")
            << TOptions{grid, {"mode", "Color"}, {"source", "Automatic Document Feeder"}} << 1 << 10 << 50;
        QTest::newRow("three-pass colour")
            << TOptions{{"mode", "Color"}, {"three-pass", true}, {"test-picture", "Color pattern"}} << 1 << 1
            << 50;
        QTest::newRow("lineart") << TOptions{grid, {"depth", 1}, {"resolution", 75}} << 2 << 2 << 75;
        QTest::newRow("16 bit") << TOptions{{"depth", 16}, {"test-picture", "Color pattern"}} << 1 << 1 << 50;
    }
    void scanToPdf() {
        QFETCH(TOptions, options);
        QFETCH(int, scans);
        QFETCH(int, pages);
        QFETCH(int, dpi);
        std::unique_ptr<TfSkaner> dialog;
        OpenDialog(dialog, true, options);
        if (QTest::currentTestFailed())
            return;
        for (int i = 0; i < scans; ++i)
            Scan(*dialog);
        QCOMPARE(dialog->PageCount(), pages);
        QCOMPARE(dialog->Form()->lStron->text(), QStringLiteral("Stron: %1").arg(pages));
        dialog->Form()->btnOK->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        const QString file = dialog->FileName();
        QCOMPARE(file, fOut + "/Scan" + QDate::currentDate().toString("yyyy-MM-dd") + ".pdf");

        const QString info = Run("pdfinfo", {"-f", "1", "-l", QString::number(pages), file});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Pages:\\s+%1$").arg(pages),
                                                  QRegularExpression::MultilineOption)),
                 qPrintable(info));
        QVERIFY2(info.contains("Author:          " + Author), qPrintable(info));
        QVERIFY2(info.contains("Creator:         " + Author), qPrintable(info));
        QVERIFY2(
            info.contains(QRegularExpression("^Producer:\\s+Zorvek$", QRegularExpression::MultilineOption)),
            qPrintable(info));
        // pdfimages -list: page num type width height color comp bpc ...
        const QStringList images = Run("pdfimages", {"-list", file}).split('\n', Qt::SkipEmptyParts).mid(2);
        QCOMPARE(images.size(), pages);
        const QRegularExpression pageSize(
            QStringLiteral("^Page\\s+(\\d+) size:\\s+([\\d.]+) x ([\\d.]+) pts"),
            QRegularExpression::MultilineOption);
        auto sizes = pageSize.globalMatch(info);
        for (const QString &line : images) {
            const QStringList image = line.simplified().split(' ');
            const int width = image.at(3).toInt(), height = image.at(4).toInt();
            // The test picture is 80 x 100 mm.
            QVERIFY2(qAbs(width - 80 / 25.4 * dpi) <= 1, qPrintable(line));
            QVERIFY2(qAbs(height - 100 / 25.4 * dpi) <= 1, qPrintable(line));
            QVERIFY(sizes.hasNext());
            const auto size = sizes.next();
            QVERIFY2(qAbs(size.captured(2).toDouble() - width * 72.0 / dpi) <= 1,
                     qPrintable(size.captured(0)));
            QVERIFY2(qAbs(size.captured(3).toDouble() - height * 72.0 / dpi) <= 1,
                     qPrintable(size.captured(0)));
        }

        // The next scan of the day does not overwrite it.
        QCOMPARE(FreeScanFileName(fOut, true),
                 fOut + "/Scan" + QDate::currentDate().toString("yyyy-MM-dd") + "-1.pdf");
    }

    // A single image: written as soon as the first page arrives, named from "-1".
    void scanToPng() {
        std::unique_ptr<TfSkaner> dialog;
        OpenDialog(dialog, false, {{"resolution", 120}, {"mode", "Color"}});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!dialog->Form()->btnOK->isVisibleTo(dialog.get()));
        Scan(*dialog);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(dialog->FileName(), fOut + "/Scan" + QDate::currentDate().toString("yyyy-MM-dd") + "-1.png");
        const QImage image(dialog->FileName());
        QVERIFY(!image.isNull());
        QVERIFY(qAbs(image.width() - 80 / 25.4 * 120) <= 1);
        QVERIFY(qAbs(image.height() - 100 / 25.4 * 120) <= 1);
        QCOMPARE(qRound(image.dotsPerMeterX() * 0.0254), 120);
        QVERIFY(image.allGray() == false || image.pixel(0, 0) == qRgb(0, 0, 0));
    }

    // "Przerwij" during a slow scan: the page being read is dropped, pages that arrived whole stay,
    // nothing is written until the document is saved, and the same device scans again at once.
    void stopWhileScanning_data() {
        QTest::addColumn<TOptions>("options");
        QTest::addColumn<int>("wholePages"); // pages to wait for before stopping
        // About two seconds per page: 1.1 MB handed over 64 KiB every 100 ms.
        const TOptions slow{{"resolution", 300},
                            {"read-limit", true},
                            {"read-limit-size", 65536},
                            {"read-delay", true},
                            {"read-delay-duration", 100000}};
        QTest::newRow("flatbed, mid-page") << slow << 0;
        QTest::newRow("feeder, after two pages") << slow + TOptions{{"source", "Automatic Document Feeder"}} << 2;
    }
    void stopWhileScanning() {
        QFETCH(TOptions, options);
        QFETCH(int, wholePages);
        std::unique_ptr<TfSkaner> dialog;
        OpenDialog(dialog, true, options);
        if (QTest::currentTestFailed())
            return;
        const auto &form = *dialog->Form();
        form.btnSkanuj->click();
        QVERIFY(form.btnPrzerwij->isEnabled());
        QTRY_VERIFY2_WITH_TIMEOUT(dialog->PageCount() >= wholePages && form.progress->value() > 0,
                                  qPrintable(form.lStatus->text()), 30000);
        form.btnPrzerwij->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Busy(), 10000);
        const int kept = dialog->PageCount();
        QVERIFY2(kept >= wholePages && kept <= wholePages + 1, qPrintable(QString::number(kept)));
        QCOMPARE(form.lStatus->text(), QStringLiteral("Skanowanie zostało przerwane."));
        QCOMPARE(form.lStron->text(), QStringLiteral("Stron: %1").arg(kept));
        QCOMPARE(form.btnOK->isEnabled(), kept > 0);
        QVERIFY(QDir(fOut).isEmpty());

        // Usable again: the next scan adds its page to those kept, and the document holds them all.
        QVERIFY(dialog->SetOption("read-delay", false));
        QVERIFY(dialog->SetOption("source", "Flatbed"));
        Scan(*dialog);
        QCOMPARE(dialog->PageCount(), kept + 1);
        form.btnOK->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        const QString info = Run("pdfinfo", {dialog->FileName()});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Pages:\\s+%1$").arg(kept + 1),
                                                  QRegularExpression::MultilineOption)),
                 qPrintable(info));
        QCOMPARE(QDir(fOut).entryList(QDir::Files), QStringList{QFileInfo(dialog->FileName()).fileName()});
    }

    // The device's options are controls named after them; a choice that changes other options
    // (colour uncovers "three-pass") rebuilds them, and the chosen device is remembered.
    void optionControls() {
        std::unique_ptr<TfSkaner> dialog;
        OpenDialog(dialog, true, {});
        if (QTest::currentTestFailed())
            return;
        auto *resolution = dialog->findChild<QDoubleSpinBox *>("resolution");
        QVERIFY(resolution);
        QCOMPARE(resolution->suffix(), QStringLiteral(" dpi"));
        QCOMPARE(resolution->value(), 50);
        QVERIFY(!dialog->findChild<QCheckBox *>("three-pass"));
        auto *mode = dialog->findChild<QComboBox *>("mode");
        QVERIFY(mode);
        const int colour = mode->findData("Color");
        QVERIFY(colour >= 0);
        mode->setCurrentIndex(colour);
        emit mode->activated(colour);
        QTRY_VERIFY(dialog->findChild<QCheckBox *>("three-pass"));

        QCOMPARE(dialog->Form()->cbSkaner->count(), 2);
        dialog->Form()->cbSkaner->setCurrentIndex(1);
        emit dialog->Form()->cbSkaner->activated(1);
        QCOMPARE(TQamSettings().GetFromConfigString("ScannerDevice", {}), QStringLiteral("test:1"));
        dialog.reset();
        std::unique_ptr<TfSkaner> again;
        OpenDialog(again, true, {});
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(again->Form()->cbSkaner->currentData().toString(), QStringLiteral("test:1"));
        TQamSettings().SetToConfigString("ScannerDevice", "test:0");
    }

    // No device: the dialog says so and offers nothing to scan with.
    void noDevice() {
        QVERIFY(SaneTestBackend::WriteDllConf(fConfig, false));
        TfSkaner dialog(fOut, true, Author);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Busy(), 20000);
        QVERIFY2(dialog.Form()->lStatus->text().startsWith("Nie znaleziono żadnego skanera."),
                 qPrintable(dialog.Form()->lStatus->text()));
        QVERIFY(!dialog.Form()->btnSkanuj->isEnabled());
        QVERIFY(!dialog.Form()->cbSkaner->isEnabled());
        // Once the device is there, "Szukaj ponownie" finds it.
        QVERIFY(SaneTestBackend::WriteDllConf(fConfig, true));
        dialog.Form()->btnSzukajSkanerow->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Busy(), 20000);
        QVERIFY(dialog.Form()->btnSkanuj->isEnabled());
        QVERIFY(QDir(fOut).isEmpty());
    }
};

QTEST_MAIN(TestScanner)
#include "tst_scanner.moc"
