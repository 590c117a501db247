// The new-account window (TfNoweKonto): a person without an account creates one. The fields are
// checked here in the order the user reads the messages, the server checks them again; on success
// the main window's login boxes get the new address and password.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TfNoweKonto;
}
class TAccountHost;

class TfNoweKonto : public QDialog {
    Q_OBJECT

public:
    explicit TfNoweKonto(TAccountHost &host, QWidget *parent = nullptr);
    ~TfNoweKonto() override;

    Ui::TfNoweKonto *Form() const { return ui.get(); }
    // Sender: the button, or none (the window then stays open after a success).
    void btnOKClick(QObject *Sender);
    void btnPokazClick();
    void btnAnulujClick();

    int Tag = 0; // 10 after the account was created from the button

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shows a check's failure titled "Problemy z formularzem" and puts the focus into the box.
    void Problem(const QString &text, QWidget *focus);

    TAccountHost &fHost;
    std::unique_ptr<Ui::TfNoweKonto> ui;
};
