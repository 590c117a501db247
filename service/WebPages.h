// The server's web pages as HTML: one plain layout (no scripts, no outside resources) and the
// texts of the home page, the terms of service and the password pages. The pages that read or
// change the store are answered by TDispatcher::page (Pages.cpp) with these.
#pragma once

#include <QByteArray>
#include <QString>

namespace zorvek::service::web {

// A whole page: title, then body markup the caller built (values escaped with toHtmlEscaped).
QByteArray page(const QString &title, const QString &bodyHtml);
// A page with one paragraph of plain text.
QByteArray message(const QString &title, const QString &text);

QByteArray homePage(const QString &reminderPath);
// Shown inside the client's page window, which closes when a page holds the close marker: the
// terms never hold it, their "close" link leads to closePage, which does.
QByteArray termsPage();
QByteArray closePage();
// The form asking for the e-mail of the account (posted back to itself).
QByteArray reminderForm(const QString &notice = QString());
// The form for a new password; action is the page's own path.
QByteArray resetForm(const QString &action, const QString &problem = QString());

} // namespace zorvek::service::web
