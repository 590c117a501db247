// The settings dialog and the pieces it shares with the welcome dialog.
#include "extras/mUstawienia.h"

#include "ui/editors/QamFormKeys.h"
#include "ui_mUstawienia.h"
#include "util/QamSettings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>

// Shows the current options in the settings dialog and stores them again, with helpers for the
// autostart box and the skin list that the welcome dialog uses as well. The constructor reads the
// host and its settings into the widgets, then connects the signals and arms the skin handler.
// Clicks on skins and skin boxes go straight to the host; the OK button writes the remaining
// values under one opened key, updates the autostart entry and only then tells the host that
// options changed.
void ReadAutostartBox(QCheckBox &box) {
    const QFileInfo entry(QamAutostart::FileName());
    // A missing entry leaves the box enabled, because it can still be created.
    box.setEnabled(!entry.exists() || entry.isReadable());
    box.setChecked(box.isEnabled() && !QamAutostart::Command().isEmpty());
}

// Relies on ReadAutostartBox having run on the same box: its disabled state is the only sign that
// the entry was unreadable.
void WriteAutostartBox(const QCheckBox &box) {
    if (!box.isEnabled())
        return;
    const QString command = QamAutostart::CommandFor(QCoreApplication::applicationFilePath());
    if (box.isChecked()) {
        // An entry naming another program path differs from the command built here, so it is
        // rewritten when the box is ticked; an equal one is left untouched.
        if (QamAutostart::Command() != command)
            QamAutostart::Write(command);
    } else if (QFileInfo::exists(QamAutostart::FileName())) {
        QamAutostart::Remove();
    }
}

void FillSkinList(QListWidget &list, const QStringList &names, const QString &current) {
    list.clear();
    list.addItems(names);
    // A name that is not in the list leaves no skin selected by this function. Selecting from code
    // does not emit itemClicked, so filling the list applies nothing.
    const QList<QListWidgetItem *> found = list.findItems(current, Qt::MatchExactly);
    if (!found.isEmpty())
        list.setCurrentItem(found.first());
}

TfUstawienia::TfUstawienia(TUstawieniaHost &host, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfUstawienia>()), fHost(host) {
    ui->setupUi(this);
    ui->PC->setCurrentIndex(0);
    fHost.RegisterCreateWindow(this);
    FillSkinList(*ui->listSkins, fHost.SkinNames(), fHost.SkinName());
    ui->cbOpcMagnes->setChecked(fHost.FormMagnet());
    ui->cbOpcSkorki->setChecked(fHost.SkinEnabled());
    const TQamSettings &settings = fHost.Settings();
    ui->mnOpcPobierajWWW->setChecked(settings.GetFromConfigBool(QStringLiteral("DownloadByWeb"), false));
    ui->mnOpcOnlyOneInstance->setChecked(settings.GetFromConfigBool(QStringLiteral("OnlyOneInstance"), true));
    ui->mnOpcMinimalizujPrzyZamykaniu->setChecked(
        settings.GetFromConfigBool(QStringLiteral("MinimizeOnClose"), true));
    ui->cbOpcExtBorders->setChecked(settings.GetFromConfigBool(QStringLiteral("ExtBorders"), false));
    // Only a stored 1 selects the second entry; any other number, such as 7 or -1, falls back to
    // the first.
    ui->mnOpcAttach->setCurrentIndex(settings.GetFromConfigInt(QStringLiteral("FormatAttachment"), 0) == 1 ? 1 : 0);
    ui->cbOpcDrawNonClientArea->setChecked(settings.GetFromConfigBool(QStringLiteral("DrawNonClientArea"), true));
    ui->cbOpcAnimation->setChecked(settings.GetFromConfigBool(QStringLiteral("ShowAnimations"), true));
    ReadAutostartBox(*ui->cbOpcAutoStart);

    // clicked comes from the user and not from setChecked, so loading the values does not reach
    // the handler.
    for (QCheckBox *box : {ui->cbOpcSkorki, ui->cbOpcExtBorders, ui->cbOpcDrawNonClientArea, ui->cbOpcAnimation})
        connect(box, &QCheckBox::clicked, this, &TfUstawienia::cbOpcSkorkiClick);
    connect(ui->listSkins, &QListWidget::itemClicked, this, &TfUstawienia::listSkinsClick);
    connect(ui->btnOK, &QPushButton::clicked, this, &TfUstawienia::btnOKClick);
    connect(ui->btnAnuluj, &QPushButton::clicked, this, &QDialog::reject);
    fArmed = true;
}

TfUstawienia::~TfUstawienia() = default;

void TfUstawienia::showEvent(QShowEvent *event) {
    fHost.RegisterShowWindow(this);
    QDialog::showEvent(event);
}

void TfUstawienia::keyPressEvent(QKeyEvent *event) {
    if (!DefaultFormKeyDown(this, event))
        QDialog::keyPressEvent(event);
}

void TfUstawienia::cbOpcSkorkiClick() {
    if (!fArmed)
        return;
    // "Dodatkowe efekty obramowania" is only stored by "Zapisz".
    fHost.SetSkin(ui->cbOpcSkorki->isChecked(), fHost.SkinName());
    fHost.SetSkinEffects(ui->cbOpcDrawNonClientArea->isChecked(), ui->cbOpcAnimation->isChecked());
}

void TfUstawienia::listSkinsClick() {
    if (const QListWidgetItem *item = ui->listSkins->currentItem())
        fHost.SetSkin(ui->cbOpcSkorki->isChecked(), item->text());
}

void TfUstawienia::btnOKClick() {
    fHost.SetFormMagnet(ui->cbOpcMagnes->isChecked());
    // A null key skips the whole block, and the steps after it still run.
    if (const std::unique_ptr<QSettings> key = fHost.Settings().OpenForWrite()) {
        WriteBoolToReg(*key, QStringLiteral("DownloadByWeb"), ui->mnOpcPobierajWWW->isChecked());
        WriteBoolToReg(*key, QStringLiteral("OnlyOneInstance"), ui->mnOpcOnlyOneInstance->isChecked());
        WriteBoolToReg(*key, QStringLiteral("MinimizeOnClose"), ui->mnOpcMinimalizujPrzyZamykaniu->isChecked());
        WriteBoolToReg(*key, QStringLiteral("ExtBorders"), ui->cbOpcExtBorders->isChecked());
        WriteIntToReg(*key, QStringLiteral("FormatAttachment"), ui->mnOpcAttach->currentIndex());
        WriteBoolToReg(*key, QStringLiteral("DrawNonClientArea"), ui->cbOpcDrawNonClientArea->isChecked());
        WriteBoolToReg(*key, QStringLiteral("ShowAnimations"), ui->cbOpcAnimation->isChecked());
        // Writes the pending values out now, before OptionsChanged, so that a host reading the
        // settings there finds the new ones.
        key->sync();
    }
    WriteAutostartBox(*ui->cbOpcAutoStart);
    fHost.OptionsChanged();
    accept();
}
