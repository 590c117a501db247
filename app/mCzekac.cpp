// The wait window and its animation worker.
#include "app/mCzekac.h"

#include "ui_mCzekac.h"

#include <QEvent>
#include <QScreen>
#include <QStyle>

#include <chrono>
#include <condition_variable>
#include <mutex>

TfCzekac::TfCzekac(QWidget *parent) : QFrame(parent), ui(std::make_unique<Ui::TfCzekac>()) {
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    // Closing deletes the window, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    setWindowOpacity(220.0 / 255.0);
    setFixedSize(416, 66);
    ui->lTytul->installEventFilter(this);

    // Started last, once the widgets exist. The thread touches no widget itself: it only queues
    // Krok for the window's own thread.
    fWorker = std::jthread([this](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        // The mutex guards no data; the condition variable's wait requires a held lock.
        std::unique_lock lock(mutex);
        // Wakes every step, or at once when the stop is asked for.
        while (!wake.wait_for(lock, stop, std::chrono::milliseconds(StepMilliseconds),
                              [&stop] { return stop.stop_requested(); })) {
            // An exception leaving the thread function would end the program, so a step that
            // cannot be queued is dropped.
            try {
                // Steps still queued when the window goes are dropped with it.
                QMetaObject::invokeMethod(this, &TfCzekac::Krok, Qt::QueuedConnection);
            } catch (...) {
            }
        }
    });
}

TfCzekac::~TfCzekac() {
    // The worker uses this window, so it has to end before any part of the window is destroyed.
    fWorker.request_stop();
    if (fWorker.joinable())
        fWorker.join();
}

void TfCzekac::SetTitle(const QString &text) {
    ui->lTytul->setText(text);
}

QString TfCzekac::Title() const {
    return ui->lTytul->text();
}

void TfCzekac::SetInfo(const QString &text) {
    // isHidden tells the label's own state, so this also works before the window is shown.
    if (ui->lInfo->isHidden()) {
        setFixedSize(416, 81);
        ui->lInfo->show();
    }
    ui->lInfo->setText(text);
}

QString TfCzekac::Info() const {
    return ui->lInfo->isHidden() ? QString() : ui->lInfo->text();
}

int TfCzekac::Position() const {
    return ui->pasekCzekaj->value();
}

void TfCzekac::Krok() {
    if (!isVisible())
        return;
    QProgressBar *bar = ui->pasekCzekaj;
    // The maximum is shown for one step before the wrap: a range of 0 to 100 runs 99, 100, 0.
    bar->setValue(bar->value() >= bar->maximum() ? bar->minimum() : bar->value() + 1);
}

bool TfCzekac::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ui->lTytul && event->type() == QEvent::MouseButtonDblClick) {
        close();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void TfCzekac::showEvent(QShowEvent *event) {
    QFrame::showEvent(event);
    // Centres on the whole screen: at 1920 x 1080 a 416 x 66 window lands at 752, 507.
    if (const QScreen *screen = this->screen())
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->geometry()).topLeft());
}
