// Message boxes of the running program.
#include "app/WidgetUserPrompt.h"

#include "app/mMessage.h"

#include <QApplication>
#include <QMessageBox>

QWidget *TWidgetUserPrompt::Parent() const {
    return fParent && fParent->isVisible() ? fParent.data() : nullptr;
}

void TWidgetUserPrompt::ShowPlainMessage(const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                    Parent());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TWidgetUserPrompt::ShowHtmlMessage(const QString &body, const QString &title) {
    TfMessage message(body, title, Parent());
    message.exec();
}

TUserPrompt::TAnswer TWidgetUserPrompt::Ask(const QString &title, const QString &text, bool withCancel) {
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel)
        buttons |= QMessageBox::Cancel;
    QMessageBox box(QMessageBox::Question, title, text, buttons, Parent());
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    default:
        return withCancel ? Cancel : No;
    }
}
