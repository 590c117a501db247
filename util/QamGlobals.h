// Program-wide values set once at start-up (and _VERSION when the main window is created);
// every layer reads them. Paths end with "/".
#pragma once

#include <QString>

extern QString _PATH;    // folder of the program file
extern QString _PATHDB;  // the user's data folder: per-user databases and "update/"
extern QString _PATHTMP; // temporary folder
extern QString _VERSION; // program version sent with every command ("1.2.0.11")

// The per-user database of an e-mail address: _PATHDB + email + ".db".
QString SessionDatabaseFile(const QString &email);
// Whether an e-mail address can name its database file: not empty, no folder separator, no NUL,
// not a hidden name, so the file stays inside the data folder.
bool IsDatabaseName(const QString &email);
