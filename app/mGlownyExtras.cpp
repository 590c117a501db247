// The main window's extras: the settings and welcome dialogs, the radio, the update download and
// the about window.
#include "app/QamSkins.h"
#include "app/mGlowny.h"
#include "db/QamDatabases.h"
#include "extras/QamRadio.h"
#include "extras/mAutoPobieranie.h"
#include "extras/mOProgramie.h"
#include "extras/mPowitanie.h"
#include "extras/mUstawienia.h"
#include "util/QamGlobals.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QProcess>

#include "ui_mGlowny.h"

namespace {
// The threshold is warning, so the info line about the chosen radio station stays out of the log
// unless a logging rule turns this category on.
Q_LOGGING_CATEGORY(lcExtras, "zorvek.extras", QtWarningMsg)
}

// Gives the settings and welcome dialogs their access to the main window. It holds nothing but a
// reference and is built on the stack for one dialog run. As a nested class it also reaches the
// window's private fields.
class TfGlowny::TUstawieniaHostAdapter : public TUstawieniaHost {
public:
    explicit TUstawieniaHostAdapter(TfGlowny &window) : fWindow(window) {}
    const TQamSettings &Settings() const override { return fWindow.Settings(); }
    QStringList SkinNames() const override { return QamSkinNames(); }
    QString SkinName() const override { return fWindow.SkinName(); }
    bool SkinEnabled() const override { return fWindow.SkinEnabled(); }
    void SetSkin(bool enabled, const QString &name) override { fWindow.SetSkin(enabled, name); }
    void SetSkinEffects(bool drawNonClientArea, bool animations) override {
        // The toolkit draws frames and animates nothing: the choices are kept for the store.
        fWindow.fDrawNonClientArea = drawNonClientArea;
        fWindow.fShowAnimations = animations;
    }
    bool FormMagnet() const override { return fWindow.fFormMagnet; }
    void SetFormMagnet(bool on) override { fWindow.fFormMagnet = on; }
    void OptionsChanged() override { fWindow.OpcjeClick(nullptr); }
    void RegisterCreateWindow(QWidget *frm) override { fWindow.RegisterCreateWindow(frm); }
    void RegisterShowWindow(QWidget *frm) override { fWindow.RegisterShowWindow(frm); }

private:
    TfGlowny &fWindow;
};

void TfGlowny::ConnectExtrasActions() {
    connect(ui->acUstawieniaProgramu, &QAction::triggered, this, &TfGlowny::acUstawieniaProgramuExecute);
    connect(ui->acOProgramie, &QAction::triggered, this, &TfGlowny::acOProgramieExecute);
    connect(ui->mnRadioStop, &QAction::triggered, this, &TfGlowny::mnRadioStopClick);
}

void TfGlowny::acUstawieniaProgramuExecute() {
    // The host is declared before the dialog, so it is destroyed after it and the dialog's
    // reference to it stays valid to the end.
    TUstawieniaHostAdapter host(*this);
    TfUstawienia dialog(host, this);
    dialog.exec();
}

void TfGlowny::PokazPowitanie() {
    TUstawieniaHostAdapter host(*this);
    TfPowitanie dialog(host, this);
    dialog.exec();
    // Once per version, whether the window closes normally afterwards or not.
    FirstRun = false;
    // This is written after exec() returns, so a program that ends while the welcome window is
    // still open keeps the previous LastVersion.
    SetToConfigString(QStringLiteral("LastVersion"), QStringLiteral(ZORVEK_VERSION_MAJOR_MINOR));
}

void TfGlowny::acOProgramieExecute() {
    TOProgramieOptions options;
    // Without an open database the version keeps the default of TOProgramieOptions, and the window
    // still opens.
    if (QamDB)
        options.DatabaseVersion = QamDB->Version();
    options.ProgramFolder = QCoreApplication::applicationDirPath();
    options.ProducerPage = QUrl(ConfigString(QStringLiteral("ProducerPage")));
    options.OpenUrl = [this](const QUrl &url) { OpenUrl(url); };
    // With no active skin the three credits colours keep their defaults. With one, links take the
    // same colour as the text.
    if (const TQamSkin *skin = ActiveSkin()) {
        options.CreditsBackground = skin->Window;
        options.CreditsText = SkinSectionColor(QStringLiteral("FONTCOLOR"));
        options.CreditsLink = options.CreditsText;
    }
    options.Logo = QamProgramIcon();
    TfOProgramie dialog(std::move(options), this);
    // This dialog gets plain options and callbacks instead of a host object, so the window
    // registers it here before it runs.
    RegisterCreateWindow(&dialog);
    RegisterShowWindow(&dialog);
    dialog.exec();
}

void TfGlowny::RadioStationClick(const QString &id) {
    if (!QamDB)
        return;
    // The id is joined to the SQL text, so it has to parse as a whole number first. "12" gives
    // WHERE id=12, while "abc" or an empty id skips the query and leaves urls empty.
    bool number = false;
    id.toLongLong(&number);
    const QString urls =
        number ? QamDB->GetValue(QStringLiteral("SELECT url FROM zv_radio WHERE id=") + id, QString()) : QString();
    // The player is created at the first station and kept for later ones. The window is its parent
    // and deletes it.
    if (!fRadio)
        fRadio = new TQamRadio(this);
    // Station addresses without a host are the web server's own.
    fRadio->SetBaseUrl(QUrl(ConfigString(QStringLiteral("WebAddress")) + u'/'));
    qCInfo(lcExtras) << "radio station" << id;
    // Play() is called even with empty urls. Failed is the one result that brings a message.
    if (fRadio->Play(urls) == TQamRadio::TResult::Failed)
        MyShowMessage(QStringLiteral("Nie udało się odtworzyć tej stacji radiowej."),
                      QStringLiteral("Problem z odtwarzaniem"));
}

void TfGlowny::mnRadioStopClick() {
    // Before the first station has been chosen there is no player, and stopping does nothing.
    if (fRadio)
        fRadio->Stop();
}

// Runs the update dialog and then either ends the program or reports the interruption. exec()
// keeps handling events, so a second call can arrive while the dialog is open; fAutoPobieranie
// marks that state and makes such a call return at once.
void TfGlowny::AutoPobieranie(const QString &address) {
    if (fAutoPobieranie)
        return;
    const TQamSettings &settings = Settings();
    TAutoPobieranieOptions options;
    options.URL = address;
    // The parts are joined without a separator, so _PATHDB has to end in one for "update" to be a
    // folder inside it.
    options.UpdateFolder = _PATHDB + QStringLiteral("update");
    options.FtpPassword = settings.GetString(QStringLiteral("AnonymousFtpPassword"));
    options.PublicKey = settings.GetString(QStringLiteral("InstallerPublicKey")).toUtf8();
    options.ProducerPage = QUrl(ConfigString(QStringLiteral("ProducerPage")));
    options.Logo = QamProgramIcon();
    options.OpenUrl = [this](const QUrl &url) { OpenUrl(url); };
    options.ShowMessage = [this](const QString &body, const QString &title) { MyShowMessage(body, title); };
    // UpdateRestarter, when set, replaces the real restart. Otherwise the same executable is
    // started detached and without arguments, so the new process outlives this one.
    options.Restart = UpdateRestarter ? UpdateRestarter : [] {
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {}))
            qCWarning(lcExtras) << "the program could not be started again";
    };
    TfAutoPobieranie dialog(std::move(options), this);
    fAutoPobieranie = &dialog;
    RegisterCreateWindow(&dialog);
    RegisterShowWindow(&dialog);
    const int tag = dialog.exec();
    // The dialog lives on this stack frame, so the pointer is cleared as soon as exec() returns,
    // before closing the program or showing a message can run more code.
    fAutoPobieranie = nullptr;
    // Result 1 is the one that ends the program. Every other result, a plain close of the dialog
    // included, leads to the message below.
    if (tag == 1) {
        // The new copy offers the installer; this one ends.
        acZamknijProgramExecute();
        return;
    }
    MyShowMessage(QStringLiteral("Aktualizacja została przerwana. Zorvek nie może pracować w tej wersji."),
                  QStringLiteral("Aktualizacja przerwana"));
}
