// The main window's messaging: conversations, the notifications tab and the web-page window of the
// server's directives.
#include "app/mGlowny.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcMessaging, "zorvek.messaging", QtWarningMsg)
}

void TfGlowny::ConnectMessagingActions() {}

void TfGlowny::OdswiezPowiadomienia() {
    // The notifications unit shows its tab when there are notifications.
}

void TfGlowny::AnalizaLokalnychWiadomosci() {
    // The message exchange turns arrived messages into notifications.
}

void TfGlowny::PokazKomunikat(const QStringList &params) {
    qCInfo(lcMessaging) << "web-page window not available yet:" << params;
}

void TfGlowny::WyslijWiadomosc2(const QString &id) {
    qCInfo(lcMessaging) << "conversation window not available yet:" << id;
}

void TfGlowny::PowiadomienieClick(const QString &id) {
    qCInfo(lcMessaging) << "notification window not available yet:" << id;
}
