// The web pages of the conversation and web-page windows: a private profile that keeps nothing on
// disk, page scripts off, and every network request refused except those to one allowed origin (the
// server of a page it opened; none for the conversation, whose page is built here).
#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

class QWebEnginePage;
class QWebEngineView;

class TRemoteRequestBlocker : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    explicit TRemoteRequestBlocker(QObject *parent = nullptr) : QWebEngineUrlRequestInterceptor(parent) {}

    // Requests to this scheme, host and port pass; an empty origin lets no network request pass.
    void SetAllowedOrigin(const QUrl &origin) {
        fAllowed = origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                   QUrl::RemoveUserInfo);
    }
    // True when the address needs the network and is not of the allowed origin.
    bool Refuses(const QUrl &url) const;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    QUrl fAllowed;
};

// Gives view a page of its own private profile (owned by owner, which must outlive the view's page):
// no page scripts, no context menu, no dropped files, network requests through the blocker.
TRemoteRequestBlocker *RestrictWebView(QWebEngineView *view, QObject *owner);
