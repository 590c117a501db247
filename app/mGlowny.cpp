// The main window.
#include "app/mGlowny.h"

#include "util/QamGlobals.h"
#include "util/QamUserPrompt.h"

TfGlowny *fGlowny = nullptr;

TfGlowny::TfGlowny(TUserPrompt &prompt, const TQamSettings &settings, QWidget *parent)
    : QMainWindow(parent), fPrompt(prompt), fSettings(settings) {
    if (!fGlowny)
        fGlowny = this;
    _VERSION = QStringLiteral(ZORVEK_VERSION);
    setWindowTitle(QStringLiteral("Zorvek 2013 v") + QStringLiteral(ZORVEK_VERSION_MAJOR_MINOR));
    resize(404, 531);
}

TfGlowny::~TfGlowny() {
    if (fGlowny == this)
        fGlowny = nullptr;
}

qint32 TfGlowny::GetFromConfigInt(const QString &name, qint32 defaultValue) const {
    return fSettings.GetFromConfigInt(name, defaultValue);
}

bool TfGlowny::GetFromConfigBool(const QString &name, bool defaultValue) const {
    return fSettings.GetFromConfigBool(name, defaultValue);
}

QString TfGlowny::GetFromConfigString(const QString &name, const QString &defaultValue) const {
    return fSettings.GetFromConfigString(name, defaultValue);
}

void TfGlowny::SetToConfigInt(const QString &name, qint32 value) const {
    fSettings.SetToConfigInt(name, value);
}

void TfGlowny::SetToConfigBool(const QString &name, bool value) const {
    fSettings.SetToConfigBool(name, value);
}

void TfGlowny::SetToConfigString(const QString &name, const QString &value) const {
    fSettings.SetToConfigString(name, value);
}
