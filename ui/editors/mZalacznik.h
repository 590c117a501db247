// The attachment editor (TfZalacznik): adds a file to a project or a note, or edits an existing
// attachment's name, description and visibility. The file is picked from disk or scanned; on
// saving it goes to the account's FTP server, or inside "addattachment" to the web store.
// Openers: create it with the owning editor as parent, SetOwner, Load(id), exec when Load agreed.
#pragma once

#include "ui/editors/QamEditor.h"

#include <memory>

namespace Ui {
class TfZalacznik;
}

class TfZalacznik : public TQamEditor {
    Q_OBJECT

public:
    // The largest file the web store takes inside a command (8 MiB, that size itself allowed).
    static constexpr qint64 MaxWebFileSize = 8388608;

    explicit TfZalacznik(TEditorHost &host, QWidget *parent = nullptr);
    ~TfZalacznik() override;

    // The owner of a new attachment: a project or a note ("0" for the other one).
    void SetOwner(const QString &projectId, const QString &noteId);

    // "Wybierz": a file from disk.
    void btnSzukajClick();
    // "Skanuj": pages from the scanner become one PDF (or one PNG by the setting "FormatAttachment").
    void btnSkanujClick();
    // "Zapisz jako...": a copy of the stored file.
    void btnZapiszJakoClick();
    // Saving: the file to FTP when the account has its own server, then "addattachment"; with a
    // Sender (the button) a successful save closes the window.
    void btnOKClick(QObject *Sender);
    // The file to send, as "Wybierz" sets it (the name box takes its name without folder).
    void SetSendFile(const QString &path);

    Ui::TfZalacznik *Form() const { return ui.get(); }

    QString ID_NOTATKI = QStringLiteral("0"); // the owning note, "0" if none
    QString SendFile;                         // the local file to send; empty while none is chosen

protected:
    QString RecordName() const override;
    QString EditCaption() const override { return QStringLiteral("Edycja załącznika"); }
    bool LoadRecord(const QStringList &names) override;
    QStringList SaveParams() override;
    void RefreshAfterSave() override;
    void Saved(const QString &resultValue) override { ID = resultValue; }
    QWidget *FocusControl() const override;

private:
    // Step 1 and 2 of a save: something to save, and a file that may be sent; false after a message.
    bool CheckSendFile();
    // Step 3: the upload to FTP; false when the save must stop. fFtpName holds the stored name.
    bool UploadToFtp();

    std::unique_ptr<Ui::TfZalacznik> ui;
    QString fFtpName; // the name on the FTP server of this save's upload; empty otherwise
};
