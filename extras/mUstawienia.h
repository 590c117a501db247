// The settings dialog ("Ustawienia"): the look (skins and their effects), start-up and closing, edge
// snapping, the attachment download and the scan format. A skin or a skin box applies at once, even
// when the dialog is then cancelled; the rest is stored by "Zapisz". The welcome dialog shares the
// host interface and the autostart entry.
#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

class QCheckBox;
class QListWidget;
class TQamSettings;

namespace Ui {
class TfUstawienia;
}

// What the settings and welcome dialogs change in the main window at once.
class TUstawieniaHost {
public:
    virtual ~TUstawieniaHost() = default;
    virtual const TQamSettings &Settings() const = 0;
    virtual QStringList SkinNames() const = 0;
    virtual QString SkinName() const = 0;
    virtual bool SkinEnabled() const = 0;
    virtual void SetSkin(bool enabled, const QString &name) = 0;
    // Skinned frames and menus, and the skin's animations.
    virtual void SetSkinEffects(bool drawNonClientArea, bool animations) = 0;
    // Edge snapping of the main window.
    virtual bool FormMagnet() const = 0;
    virtual void SetFormMagnet(bool on) = 0;
    // The main window re-applies its menu and stay-on-top options.
    virtual void OptionsChanged() = 0;
    virtual void RegisterCreateWindow(QWidget *frm) = 0;
    virtual void RegisterShowWindow(QWidget *frm) = 0;
};

// The autostart box of both dialogs: ticked when the desktop's autostart entry exists; disabled when
// an existing entry cannot be read.
void ReadAutostartBox(QCheckBox &box);
// Writes the entry ("<program> /min") when the box is ticked and the entry differs, removes it when
// unticked; a disabled box changes nothing.
void WriteAutostartBox(const QCheckBox &box);
// Fills a skin list and selects the current skin when it is listed.
void FillSkinList(QListWidget &list, const QStringList &names, const QString &current);

class TfUstawienia : public QDialog {
    Q_OBJECT

public:
    TfUstawienia(TUstawieniaHost &host, QWidget *parent);
    ~TfUstawienia() override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void cbOpcSkorkiClick();
    void listSkinsClick();
    void btnOKClick();

    std::unique_ptr<Ui::TfUstawienia> ui;
    TUstawieniaHost &fHost;
    bool fArmed = false; // the skin boxes apply only after the dialog has set them
};
