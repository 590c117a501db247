// A TUserPrompt for tests: records every message and question and answers questions from a
// script (No once the script is used up).
#pragma once

#include "util/QamUserPrompt.h"

#include <QList>
#include <QString>
#include <QStringList>

class TScriptedPrompt : public TUserPrompt {
public:
    struct TMessage {
        QString Body;
        QString Title;
        bool Html;
    };

    QList<TAnswer> Answers;   // answers still to give, in order
    QStringList Questions;    // "title|text" of every question asked
    QList<TMessage> Messages; // every message shown

    void ShowPlainMessage(const QString &text) override { Messages.append({text, QString(), false}); }
    void ShowHtmlMessage(const QString &body, const QString &title) override {
        Messages.append({body, title, true});
    }
    TAnswer Ask(const QString &title, const QString &text, bool = false) override {
        Questions.append(title + u'|' + text);
        return Answers.isEmpty() ? No : Answers.takeFirst();
    }
};
