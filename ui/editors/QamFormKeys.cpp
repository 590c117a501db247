#include "ui/editors/QamFormKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace {

bool clickButton(QWidget *frm, const char *name) {
    auto *button = frm->findChild<QAbstractButton *>(QLatin1String(name));
    if (!button || !button->isEnabled())
        return false;
    button->click();
    return true;
}

bool isMemo(const QWidget *widget) {
    return qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QTextEdit *>(widget);
}

} // namespace

bool DefaultFormKeyDown(QWidget *frm, QKeyEvent *event) {
    if (!frm || !event)
        return false;
    const int key = event->key();
    if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        return clickButton(frm, "btnAnuluj");
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    if (event->modifiers().testFlag(Qt::ControlModifier))
        return clickButton(frm, "btnOK");
    // The window's own focus child: the window need not be the active one (a window just shown).
    QWidget *focused = frm->focusWidget() ? frm->focusWidget() : QApplication::focusWidget();
    // A memo's viewport may hold the focus; the memo is its parent then.
    if (focused && (isMemo(focused) || isMemo(focused->parentWidget())))
        return false;
    // The focused control moves on as Tab would move it (focusNextChild is the widget's own).
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(focused ? focused : frm, &tab);
    return true;
}
