// The main window's account windows: new account ("Utwórz nowe konto"), the account with its
// corporation ("Edytuj konto"), and what they need of this window (TAccountHost).
#include "app/mGlowny.h"

#include "accounts/AccountHost.h"
#include "accounts/mKonto.h"
#include "accounts/mNoweKonto.h"
#include "ui_mGlowny.h"

#include <QPointer>

class TfGlowny::TAccountHostAdapter : public QObject, public TAccountHost {
public:
    explicit TAccountHostAdapter(TfGlowny &window) : QObject(&window), fWindow(window) {}

    TEditorHost &Editors() override { return fWindow.EditorHost(); }
    QString ConfigString(const QString &name) const override { return fWindow.ConfigString(name); }
    void PokazKomunikat(const QStringList &params) override { fWindow.PokazKomunikat(params); }
    void AccountCreated(const QString &email, const QString &password) override {
        fWindow.OdswiezListeBazDanych();
        fWindow.ui->eEmail->setEditText(email);
        fWindow.ui->eHaslo->setText(password);
    }
    QString UserEmail() const override { return fWindow.User.Email; }
    QString UsersId() const override { return fWindow.User.Users_id; }
    void PasswordChanged(const QString &password) override {
        fWindow.User.Password = password;
        // A remembered login keeps working: the stored password follows the new one.
        if (!fWindow.GetFromConfigString(QStringLiteral("LastPass"), QString()).isEmpty())
            fWindow.SetToConfigString(QStringLiteral("LastPass"), fWindow.fVault.Protect(password));
    }
    void LoadAlLData() override { fWindow.LoadAlLData(); }

private:
    TfGlowny &fWindow;
};

TAccountHost &TfGlowny::AccountHost() {
    if (!fAccountHost)
        fAccountHost = new TAccountHostAdapter(*this);
    return *fAccountHost;
}

void TfGlowny::ConnectAccountActions() {
    connect(ui->acNoweKonto, &QAction::triggered, this, &TfGlowny::acNoweKontoExecute);
    connect(ui->acEdytujKonto, &QAction::triggered, this, &TfGlowny::acEdytujKontoExecute);
}

void TfGlowny::acNoweKontoExecute() {
    QPointer<TfNoweKonto> frm(new TfNoweKonto(AccountHost(), this));
    frm->exec();
    delete frm.data(); // a logout may have closed and freed it meanwhile
}

void TfGlowny::acEdytujKontoExecute() {
    if (!QamDB || !User.IsLoggedIn())
        return;
    QPointer<TfKonto> frm(new TfKonto(AccountHost(), this));
    frm->Load();
    if (frm)
        frm->exec();
    delete frm.data();
}
