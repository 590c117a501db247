// The one place through which the program shows its messages and asks its questions.
// The running program answers through message boxes (app/); tests install a scripted prompt,
// so that no person is needed to click.
#pragma once

#include <QString>

class TUserPrompt {
public:
    enum TAnswer { Yes, No, Cancel };

    virtual ~TUserPrompt() = default;
    // The system's plain modal message box with the given text.
    virtual void ShowPlainMessage(const QString &text) = 0;
    // The program's own modal message window with simple HTML (TfMessage); an empty title hides
    // the title panel.
    virtual void ShowHtmlMessage(const QString &body, const QString &title) = 0;
    // A Yes/No question (Yes/No/Cancel when withCancel is set).
    virtual TAnswer Ask(const QString &title, const QString &text, bool withCancel = false) = 0;
};
