// The contact picker of the project, task and participant editors: the search window over the
// contacts with the ID, firm (firm, first name and surname together), NIP and e-mail columns.
#pragma once

class QWidget;
class TQamDatabase;
class TfSzukaj;

// Describes the contacts' columns to a new search window, refreshes it and makes a double-click
// pick. For callers that register the window with the main window before showing it.
void ConfigureContactPicker(TfSzukaj &window);
// Shows the picker modally; the picked contact's id, 0 when none was picked.
int PickContact(TQamDatabase &db, QWidget *parent);
