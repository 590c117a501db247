// The logged-in user of the session. A user is logged in while both the e-mail address and the
// password are set; every part of the program tests exactly that.
#pragma once

#include <QString>

struct TLoginUser {
    QString ID = QStringLiteral("0"); // the user's id, "0" while logged out
    QString SuperID;                  // id of the account that owns this user (own ID when none)
    QString Name;                     // display name
    QString Users_id;                 // ids of every zv_users row, joined by ","
    QString Email;                    // the e-mail typed at login, trimmed
    QString Password;                 // the password typed at login, trimmed; sent with every command

    bool IsLoggedIn() const { return !Email.isEmpty() && !Password.isEmpty(); }
};
