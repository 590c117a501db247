// What the account windows need of the main window beyond the editors' services: the pages of the
// service, the login boxes after a new account, the logged-in user and his password, and the
// re-reading of his settings. The main window implements it (mGlownyAccounts.cpp); nothing here
// includes app/.
#pragma once

#include <QString>
#include <QStringList>

class TEditorHost;

class TAccountHost {
public:
    virtual ~TAccountHost() = default;

    // Commands, messages, questions, settings, window registration, the session database.
    virtual TEditorHost &Editors() = 0;
    // A text setting as the main window reads it (pages come with their base address in front).
    virtual QString ConfigString(const QString &name) const = 0;
    // TfGlowny::PokazKomunikat: URL, width, height, sizeable, modal.
    virtual void PokazKomunikat(const QStringList &params) = 0;
    // A new account was created: the known local databases are read again and the login boxes
    // get the address and the password (the user is not logged in).
    virtual void AccountCreated(const QString &email, const QString &password) = 0;
    // The logged-in user's e-mail and the ids of every zv_users row (TLoginUser::Users_id).
    virtual QString UserEmail() const = 0;
    virtual QString UsersId() const = 0;
    // A saved password change: later commands send the new password, and a remembered password
    // follows it.
    virtual void PasswordChanged(const QString &password) = 0;
    // TfGlowny::LoadAlLData: the user's settings read again (the FTP store's among them).
    virtual void LoadAlLData() = 0;
};
