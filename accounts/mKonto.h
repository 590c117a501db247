// The account window (TfKonto): the logged-in user's profile and invoice data, a new password, the
// account's figures, the FTP settings of the attachment store with a connection test, and the
// corporation: the accounts the owner added under his own (each edited in TfSubkonto). A user who
// belongs to someone else's corporation sees a notice instead of the list, and no FTP settings.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TfKonto;
}
class QMenu;
class QTimer;
class TAccountHost;
class TQamListItem;
class TQamListItems;
class TQamTable;

class TfKonto : public QDialog {
    Q_OBJECT

public:
    explicit TfKonto(TAccountHost &host, QWidget *parent = nullptr);
    ~TfKonto() override;

    Ui::TfKonto *Form() const { return ui.get(); }
    // With "fastRead" 1 (the default) the data are loaded at once, otherwise 20 ms after showing.
    void Load();
    void AutoRunTimer();
    // Sender: the button, or none (the window then stays open and the session keeps its password).
    void btnOKClick(QObject *Sender);
    void btnSprawdzClick();
    void btnAnulujClick();
    // The corporation's list and its entries.
    void DodajEdytujKonto(const QString &id);
    void UsunKonto();
    void OdswiezListe();
    void OdswiezTabelki();
    TQamListItems *Lista() const { return ListaUczestnikow.get(); }
    QMenu *Popup() const { return popupUczestnicy; }

    int Tag = 0; // 10 after a successful save
    QTimer *AutoRun;
    TQamListItem *popupOnItem = nullptr; // the entry under the open menu

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateList();
    void AddUczestnika(TQamListItem *item, TQamTable *table);
    void RoznePopup();
    // Enables or disables the whole FTP group.
    void EnableFtp(bool enabled);

    TAccountHost &fHost;
    std::unique_ptr<Ui::TfKonto> ui;
    std::unique_ptr<TQamListItems> ListaUczestnikow; // only when the user may have a corporation
    QMenu *popupUczestnicy;
    QAction *fEdytujKonto;
    QAction *fUsunKonto;
};
