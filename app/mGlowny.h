// The program's main window: owner of the session state, the frame of tabs, menus and tray, and
// the services every other window uses (messages, settings, window registration).
#pragma once

#include "util/QamSettings.h"

#include <QMainWindow>

class TUserPrompt;

class TfGlowny : public QMainWindow {
    Q_OBJECT

public:
    // The prompt answers every message and question of the program; the settings are the
    // user's store. Both are borrowed and outlive the window.
    TfGlowny(TUserPrompt &prompt, const TQamSettings &settings, QWidget *parent = nullptr);
    ~TfGlowny() override;

    // Settings of the user's store, opened on every call (see TQamSettings).
    qint32 GetFromConfigInt(const QString &name, qint32 defaultValue) const;
    bool GetFromConfigBool(const QString &name, bool defaultValue) const;
    QString GetFromConfigString(const QString &name, const QString &defaultValue) const;
    void SetToConfigInt(const QString &name, qint32 value) const;
    void SetToConfigBool(const QString &name, bool value) const;
    void SetToConfigString(const QString &name, const QString &value) const;
    const TQamSettings &Settings() const { return fSettings; }

private:
    TUserPrompt &fPrompt;
    const TQamSettings &fSettings;
};

// The main window of the running program (set while it exists).
extern TfGlowny *fGlowny;
