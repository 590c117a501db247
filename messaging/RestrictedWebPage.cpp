// The restricted web pages (see the header).
#include "messaging/RestrictedWebPage.h"

#include <QLoggingCategory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {
// Gives a web view a locked-down page and decides which addresses that page may request.
// RestrictWebView builds the profile, its blocker and the page, and returns the blocker so that
// the caller can name an allowed origin before loading. The engine then hands requests to
// interceptRequest, which blocks those that Refuses turns down.
Q_LOGGING_CATEGORY(lcWeb, "zorvek.messaging.web", QtWarningMsg)
}

bool TRemoteRequestBlocker::Refuses(const QUrl &url) const {
    static const QStringList local{QStringLiteral("about"), QStringLiteral("data"), QStringLiteral("qrc"),
                                   QStringLiteral("blob")};
    if (local.contains(url.scheme()))
        return false;
    // Until an origin is set, any scheme outside the local list is refused. A port of -1 means
    // that the address names none, so two addresses that both leave it out match.
    return fAllowed.isEmpty() || url.scheme() != fAllowed.scheme() || url.host() != fAllowed.host() ||
           url.port(-1) != fAllowed.port(-1);
}

void TRemoteRequestBlocker::interceptRequest(QWebEngineUrlRequestInfo &info) {
    if (!Refuses(info.requestUrl()))
        return;
    qCDebug(lcWeb) << "refused" << info.requestUrl();
    info.block(true);
}

TRemoteRequestBlocker *RestrictWebView(QWebEngineView *view, QObject *owner) {
    // A profile without a storage name is off the record: no cookies or cache on disk.
    auto *profile = new QWebEngineProfile(owner);
    auto *blocker = new TRemoteRequestBlocker(profile);
    profile->setUrlRequestInterceptor(blocker);
    auto *page = new QWebEnginePage(profile, view);
    QWebEngineSettings *settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    view->setPage(page);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    // A web view that accepts drops would open a dropped file or link in place of its page.
    view->setAcceptDrops(false);
    return blocker;
}
