// The welcome dialog.
#include "extras/mPowitanie.h"

#include "extras/mUstawienia.h"
#include "ui/editors/QamFormKeys.h"
#include "ui_mPowitanie.h"
#include "util/QamSettings.h"

#include <QKeyEvent>

// Offers the skin and the start-up options and applies them through the host. The constructor
// fills the boxes before it connects the signals; a clicked skin goes to the host at once, while
// the boxes are read back only by the OK button, which stores them and closes the dialog as
// accepted. Cancelling runs none of that storing code.
TfPowitanie::TfPowitanie(TUstawieniaHost &host, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfPowitanie>()), fHost(host) {
    ui->setupUi(this);
    ui->PC->setCurrentIndex(0);
    fHost.RegisterCreateWindow(this);
    // The built-in skins are few: the welcome lists them all, as the settings dialog does.
    FillSkinList(*ui->listSkins, fHost.SkinNames(), fHost.SkinName());
    const TQamSettings &settings = fHost.Settings();
    // Without stored settings the boxes keep the state the form gives them.
    if (settings.Exists()) {
        ui->mnOpcOnlyOneInstance->setChecked(settings.GetFromConfigBool(QStringLiteral("OnlyOneInstance"), true));
        ui->mnOpcMinimalizujPrzyZamykaniu->setChecked(
            settings.GetFromConfigBool(QStringLiteral("MinimizeOnClose"), false));
    }
    ReadAutostartBox(*ui->cbOpcAutoStart);
    connect(ui->listSkins, &QListWidget::itemClicked, this, &TfPowitanie::listSkinsClick);
    connect(ui->btnOK, &QPushButton::clicked, this, &TfPowitanie::btnOKClick);
    connect(ui->btnAnuluj, &QPushButton::clicked, this, &QDialog::reject);
}

TfPowitanie::~TfPowitanie() = default;

void TfPowitanie::showEvent(QShowEvent *event) {
    fHost.RegisterShowWindow(this);
    QDialog::showEvent(event);
}

void TfPowitanie::keyPressEvent(QKeyEvent *event) {
    if (!DefaultFormKeyDown(this, event))
        QDialog::keyPressEvent(event);
}

void TfPowitanie::listSkinsClick() {
    // The skin is shown as soon as it is picked, skins on or off.
    if (const QListWidgetItem *item = ui->listSkins->currentItem())
        fHost.SetSkin(true, item->text());
}

void TfPowitanie::btnOKClick() {
    fHost.SetFormMagnet(true);
    // Passes the host's own current name, which already includes a skin picked in the list, so
    // only the switch to "on" can be new.
    fHost.SetSkin(true, fHost.SkinName());
    const TQamSettings &settings = fHost.Settings();
    settings.SetToConfigBool(QStringLiteral("OnlyOneInstance"), ui->mnOpcOnlyOneInstance->isChecked());
    settings.SetToConfigBool(QStringLiteral("MinimizeOnClose"), ui->mnOpcMinimalizujPrzyZamykaniu->isChecked());
    WriteAutostartBox(*ui->cbOpcAutoStart);
    accept();
}
