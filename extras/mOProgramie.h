// The about window ("O programie"): the program's name and version, slowly scrolling credits (which
// start after five seconds and pause while the mouse is over them) with the libraries the build
// links and their versions at run time, and the licence text from "Licencja.txt".
#pragma once

#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

class QTimer;

namespace Ui {
class TfOProgramie;
}

// A library the program links, as the credits name it.
struct TLinkedLibrary {
    QString Name;
    QString Version; // as the library reports it at run time
    QString Licence;
    QString Url;
};
// Every library the build links, in the credits' order.
QList<TLinkedLibrary> LinkedLibraries();

struct TOProgramieOptions {
    QString DatabaseVersion;                 // the open local database's version; empty while logged out
    QString ProgramFolder;                   // where "Licencja.txt" is looked for
    QUrl ProducerPage;                       // opened by a click on the small logo
    std::function<void(const QUrl &)> OpenUrl;
    QColor CreditsBackground, CreditsText, CreditsLink; // the skin's; invalid: the form's colours
    QIcon Logo;                                         // the program's icon, drawn large and small
};

class TfOProgramie : public QDialog {
    Q_OBJECT

public:
    TfOProgramie(TOProgramieOptions options, QWidget *parent);
    ~TfOProgramie() override;

    bool CreditsScrolling() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void TimerTimer();
    void ScrollCredits();
    QString CreditsHtml() const;

    std::unique_ptr<Ui::TfOProgramie> ui;
    TOProgramieOptions fOptions;
    QTimer *fTimer;  // "Timer": starts the scrolling five seconds after opening
    QTimer *fScroll; // one pixel per tick while the credits scroll
};
