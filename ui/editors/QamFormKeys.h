// The keys every window of the program shares: Escape cancels through "btnAnuluj", Ctrl+Enter
// saves through "btnOK", Enter moves the focus on (except in a multi-line memo). Windows call it
// from their key preview after handling their own keys (lists, search bars).
#pragma once

class QKeyEvent;
class QWidget;

// TfGlowny::DefaultFormKeyDown: true when the key was consumed.
bool DefaultFormKeyDown(QWidget *frm, QKeyEvent *event);
