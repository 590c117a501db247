// The parts of the session that need no window: the synchronisation lines that tell the server what
// the local database already holds, the user's own data read from it after a login (other users'
// ids, the owning account, the FTP settings of the attachment store), the file of a user's local
// database and the query of due reminders.
#pragma once

#include "files/QamFtp.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class TQamDatabase;

// What LoadAlLData reads from the local database.
struct TSessionData {
    QString Users_id;    // the id of every zv_users row, in table order, joined by ","
    QString SuperID;     // the owning account's id, or the user's own id
    bool HasFtp = false; // the user's own zv_users row was found
    TFtpSettings Ftp;
};

// For every table of db in the order of TQamDatabase::Tables: "idmax_<table>=<highest id>", then
// "cnt_<table>=<row count>" for the tables in reverse order. Tables without an "id" column give "0"
// in both; an empty database gives no lines.
QStringList SyncParameters(TQamDatabase &db);

// Reads the session data of the user (e-mail and id as typed and answered at login).
TSessionData LoadSessionData(TQamDatabase &db, const QString &email, const QString &userId);

// The reminders of typ 3 still waiting (pstan 1) whose time has come by now.
QString DueRemindersQuery(const QDateTime &now);
