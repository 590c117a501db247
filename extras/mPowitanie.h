// The welcome dialog, shown once when a version runs for the first time: the skin and the basic
// start-up options. "Zapisz" turns skins and edge snapping on and stores the options; "Zamknij"
// stores nothing (a skin clicked meanwhile stays).
#pragma once

#include <QDialog>

#include <memory>

class TUstawieniaHost;

namespace Ui {
class TfPowitanie;
}

class TfPowitanie : public QDialog {
    Q_OBJECT

public:
    TfPowitanie(TUstawieniaHost &host, QWidget *parent);
    ~TfPowitanie() override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void listSkinsClick();
    void btnOKClick();

    std::unique_ptr<Ui::TfPowitanie> ui;
    TUstawieniaHost &fHost;
};
