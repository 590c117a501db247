// The editors' benchmarks start from the real main window logged in to the bench's server as the
// demo user, with its own settings and data in folder; its timers stopped, so that nothing but the
// measured work runs.
#pragma once

#include "../../tests/app/ScriptedPrompt.h"
#include "app/mGlowny.h"
#include "util/QamGlobals.h"
#include "util/QamSettings.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTimer>

#include <memory>

struct TBenchSession {
    TBenchSession(const QString &folder, const QString &address)
        : settings(QDir(folder).filePath(QStringLiteral("settings.conf"))) {
        settings.SetToConfigString(QStringLiteral("ApiAddress"), address);
        _PATHDB = QDir(folder).filePath(QStringLiteral("data/"));
        QDir().mkpath(_PATHDB);
        options.PasswordKeyFile = QDir(folder).filePath(QStringLiteral("key"));
        window = std::make_unique<TfGlowny>(prompt, settings, options);
        window->SystemTimer->stop();
        window->findChild<QComboBox *>(QStringLiteral("eEmail"))->setEditText(QStringLiteral("demo@zorvek.local"));
        window->findChild<QLineEdit *>(QStringLiteral("eHaslo"))->setText(QStringLiteral("demo"));
        window->btnZalogujClick();
        if (window->User.IsLoggedIn())
            window->PingTimer->stop();
    }
    bool loggedIn() const { return window->User.IsLoggedIn(); }

    TQamSettings settings;
    TScriptedPrompt prompt;
    TGlownyOptions options;
    std::unique_ptr<TfGlowny> window;
};
