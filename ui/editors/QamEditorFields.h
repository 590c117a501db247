// The editors' name-based machinery: a window's input controls are named after the columns of the
// record, and their values travel as "name=value" text in both directions (row documents in,
// command parameters out). Also the field checks of the edit boxes and the row copy of
// UpdateDataInTable. Works on any window; the main window's methods of these names delegate here.
#pragma once

#include <QString>
#include <QStringList>

class QLineEdit;
class QWidget;
class TEditorHost;

// The value of a control as the editors send it; false (value untouched) for a control whose kind
// carries no value (labels, buttons, panels).
bool QamControlValue(const QWidget *control, QString &value);
// Sets a control from a received value; false for a control whose kind carries no value.
bool QamSetControlValue(QWidget *control, const QString &value);

// The input controls of frm in the window's order (the order of its .ui form), with a per-window
// index by name, case-insensitive, built once.
QList<QWidget *> QamFormControls(QWidget *frm);
// The control of frm named name (any case), or null.
QWidget *QamFindControl(QWidget *frm, const QString &name);

// Appends "name=value" for every control of frm that carries a value, in the window's order; with
// plc, only the controls that lie on plc (a page).
void GetFieldsFromForm(QStringList &t, QWidget *frm, QWidget *plc = nullptr);
// Fills frm from a row document (a root element whose children are named after columns). With L,
// appends "name=value" for every child, line breaks as "#13#10". A text that does not parse, or
// has no root element, does nothing.
void AutoFillForm(const QString &XMLData, QWidget *frm, QStringList *L = nullptr);
// Enables (Stan) or disables every control of frm, or only those on plc.
void LockUnlockForm(QWidget *frm, QWidget *plc, bool Stan);

// A required edit box: kind 0 means "must not be empty". On failure shows Kom titled SubKom
// (defaults "To pole nie może być puste!" and "Błędne dane"), puts the focus into the box and
// answers false. Controls that are no edit box pass.
bool AutoFieldControl(TEditorHost &host, QWidget *fld, const QString &SubKom = QString(),
                      const QString &Kom = QString(), int typ = 0);
// The live check of an edit box with a RegEXPAutp check: a failing text turns red, a passing one
// gets its colour back.
void KontrolaPol(const QString &S, QLineEdit *M);
// Wires KontrolaPol with check S to every change of the box.
void ConnectFieldCheck(QLineEdit *M, const QString &S);

// Copies a row document into the local table (insert when ID is "0"; an element "id" replaces ID)
// and refreshes what shows the table. Nothing when there is no session, no such table, or the
// document does not parse. Errors of the database layer pass to the caller.
void UpdateDataInTable(TEditorHost &host, const QString &Table, const QString &ID, const QString &XMLData);
