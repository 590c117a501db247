// The figures of the account window, worked out from the local tables without any widget: the
// plan's name, the dates of the account, the storage used by web-stored attachments.
#pragma once

#include <QString>

class TQamDatabase;

// The Polish name of the plan p_konto 0 to 5; another value is named with its number.
QString PlanName(int plan);
// A Unix time of the account (add_time, p_waznosc) as a date "yyyy-mm-dd"; 0 reads "bez terminu".
QString AccountDate(qint64 seconds);
// Bytes of the attachments kept on the web server (ptype other than "ftp") of the users listed in
// usersId ("1,2,3"); 0 when the table is missing or the list is empty.
qint64 WebAttachmentBytes(TQamDatabase &db, const QString &usersId);
// The user belongs to another user's corporation: zv_subkonta has a row with his address.
bool IsLinkedAccount(TQamDatabase &db, const QString &email);
