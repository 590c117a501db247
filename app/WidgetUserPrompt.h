// The running program's answer to TUserPrompt: the system's message boxes for plain messages and
// Yes/No questions, the program's own message window for HTML messages.
#pragma once

#include "util/QamUserPrompt.h"

#include <QPointer>
#include <QWidget>

class TWidgetUserPrompt : public TUserPrompt {
public:
    // Messages are centred over `parent` when it is set and visible (none during start-up).
    void SetParentWidget(QWidget *parent) { fParent = parent; }

    void ShowPlainMessage(const QString &text) override;
    void ShowHtmlMessage(const QString &body, const QString &title) override;
    TAnswer Ask(const QString &title, const QString &text, bool withCancel = false) override;

private:
    QWidget *Parent() const;

    QPointer<QWidget> fParent; // borrowed
};
