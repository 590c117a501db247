// Message boxes of the running program. Their buttons carry the program's Polish texts whether or
// not Qt's own translation is installed.
#include "app/WidgetUserPrompt.h"

#include "app/mMessage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

namespace {

// A button the box was not given comes back as null and is skipped, so Ask can name Cancel even
// when it was not offered.
void SetButtonText(QMessageBox &box, QMessageBox::StandardButton button, const QString &text) {
    if (QAbstractButton *shown = box.button(button))
        shown->setText(text);
}

} // namespace

// A parent that is hidden or already destroyed gives null, and the box then opens without an
// owner; the QPointer clears itself when the widget goes.
QWidget *TWidgetUserPrompt::Parent() const {
    return fParent && fParent->isVisible() ? fParent.data() : nullptr;
}

void TWidgetUserPrompt::ShowPlainMessage(const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                    Parent());
    // Left to its default, Qt guesses the format and would render a text that looks like HTML
    // instead of showing it literally.
    box.setTextFormat(Qt::PlainText);
    SetButtonText(box, QMessageBox::Ok, QStringLiteral("OK"));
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
    SetButtonText(box, QMessageBox::Yes, QStringLiteral("Tak"));
    SetButtonText(box, QMessageBox::No, QStringLiteral("Nie"));
    SetButtonText(box, QMessageBox::Cancel, QStringLiteral("Anuluj"));
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    // Takes Cancel and every result other than Yes or No; a caller that did not offer Cancel gets
    // No and never has to handle a third answer.
    default:
        return withCancel ? Cancel : No;
    }
}
