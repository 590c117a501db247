// Message boxes of the running program.
#include "app/WidgetUserPrompt.h"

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
    QMessageBox box(QMessageBox::NoIcon, title.isEmpty() ? QStringLiteral("Komunikat") : title, body,
                    QMessageBox::Ok, Parent());
    box.setTextFormat(Qt::RichText);
    box.exec();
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
