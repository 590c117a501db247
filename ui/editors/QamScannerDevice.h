// The widget-free side of scanning: one SANE session (sane_init .. sane_exit), its device list,
// an opened device's own options as plain descriptions, and the reading of pages as QImages.
// The scan dialog drives it; listing and scanning block, so the dialog runs them in a worker
// thread, one call at a time, and only Cancel() comes from another thread.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>

// One delivered page with the resolution it was scanned at.
struct TScannedPage {
    QImage Image;
    double Dpi = 0; // dots per inch; 0 when the device does not tell
};

// A device SANE found.
struct TScannerInfo {
    QString Name;  // SANE's device name ("test:0"), what the setting remembers
    QString Title; // vendor and model for the user
};

// One option of an opened device, as the dialog shows it.
struct TScannerOption {
    enum TKind { Group, Bool, Int, Fixed, Text, Button };

    QString Name;        // SANE's option name ("mode", "resolution", "source")
    QString Title;       // shown text, Polish where SANE has a translation
    QString Description; // tooltip
    TKind Kind = Text;
    QString Unit; // "dpi", "mm", "%" ... empty when none
    bool Advanced = false;
    QStringList Choices;      // a text option's allowed values, or a number option's allowed numbers
    QStringList ChoiceTitles; // the same as shown (SANE's Polish words where it has them)
    bool HasRange = false;
    double Min = 0, Max = 0, Step = 0; // the range; Step 0 means any value
    QVariant Value;                    // bool, int, double or QString
};

class TSaneScanner {
public:
    TSaneScanner();
    ~TSaneScanner();
    TSaneScanner(const TSaneScanner &) = delete;
    TSaneScanner &operator=(const TSaneScanner &) = delete;

    // The devices SANE finds now; an error text when SANE itself cannot start.
    QList<TScannerInfo> Devices(QString *error);

    bool Open(const QString &name, QString *error);
    void Close();
    bool IsOpen() const { return fHandle != nullptr; }
    const QString &DeviceName() const { return fDeviceName; }

    // The active options that can be set from the program (arrays of values left out); groups
    // come as headings before their options.
    QList<TScannerOption> Options() const;
    // Sets an option (a Button presses it; the value is then ignored). reload tells that the
    // device changed other options or their ranges, so they must be read again.
    bool SetOption(const QString &name, const QVariant &value, bool *reload, QString *error);
    // The option "source" names a document feeder.
    bool FeederSelected() const;

    // Scans pages: until the feeder is empty when batch is set, else one. Every page goes to
    // pageArrived as soon as it is read; progress gets the page's share read (0..100, -1 when the
    // device does not tell the page's length). Returns the error text, empty on success or cancel.
    QString Scan(bool batch, const std::function<void(const TScannedPage &)> &pageArrived,
                 const std::function<void(int)> &progress);
    // Clears an earlier stop; call before handing Scan to the worker, so a stop that comes at once
    // is not lost.
    void PrepareScan() { fCancelled = false; }
    // Stops a running Scan from any thread.
    void Cancel();
    bool Cancelled() const { return fCancelled; }

private:
    int OptionIndex(const QString &name) const;
    QVariant OptionValue(int index) const;
    double Resolution() const;

    bool fInitialised = false;
    void *fHandle = nullptr; // the opened device's SANE_Handle
    QString fDeviceName;
    std::atomic<bool> fCancelled = false;
};

// The user's text for a SANE status code.
QString SaneStatusText(int status);
