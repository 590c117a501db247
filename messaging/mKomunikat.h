// The web-page window: a page given by the server (its "showie" directive) or by the program (the
// terms of service), in a view that runs no page scripts and fetches only from the page's own
// server. The caption follows the page's title; a page whose source holds "#closewindow#" closes it.
#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

class TMessagingHost;
class QWebEngineView;

namespace Ui {
class TfKomunikat;
}

class TfKomunikat : public QDialog {
    Q_OBJECT

public:
    TfKomunikat(TMessagingHost &host, QWidget *parent);
    ~TfKomunikat() override;

    // L: url, then optionally width, height, sizeable, modal (see PokazKomunikat). Sizes the window.
    void Apply(const QStringList &L);
    // The fifth entry of the last Apply is "true".
    bool Modal() const { return fModal; }
    QWebEngineView *View() const;

signals:
    // The page finished loading (after the close marker was looked for).
    void PageChecked();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TfKomunikat> ui;
    TMessagingHost &fHost;
    class TRemoteRequestBlocker *fBlocker;
    bool fModal = false;
};

// The page's source holds the close marker (any letter case).
bool HasCloseMarker(const QString &html);
