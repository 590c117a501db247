// The wait window: a borderless, stay-on-top box centred on the screen with a title, an endless
// progress bar and an optional info line. A worker thread asks the user-interface thread for one
// animation step every 25 ms; the window stops and joins it when it is released.
#pragma once

#include <QFrame>

#include <memory>
#include <thread>

namespace Ui {
class TfCzekac;
}

class TfCzekac : public QFrame {
    Q_OBJECT

public:
    explicit TfCzekac(QWidget *parent = nullptr);
    ~TfCzekac() override;

    void SetTitle(const QString &text);
    QString Title() const;
    // Shows the info line (growing the window to 81 pixels the first time).
    void SetInfo(const QString &text);
    QString Info() const;
    int Position() const;

    static constexpr int StepMilliseconds = 25;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // One animation step, on the user-interface thread; nothing while hidden.
    void Krok();

    std::unique_ptr<Ui::TfCzekac> ui;
    std::jthread fWorker; // posts the steps; stopped and joined first thing in the destructor
};
