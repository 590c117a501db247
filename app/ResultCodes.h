// Result codes of the server's commands and what the program says about a failed one: the
// default text of each code and the message ShowErrorCode shows (a pure function, tested alone).
#pragma once

#include <QString>
#include <QStringList>

// Codes with a meaning of their own; every other code is an unknown error.
enum TResultCode : int {
    rcSuccess = 10,
    rcNotRecognised = 0,
    rcNoRight = -300,
    rcNotFound = -301,
    rcNotLoggedIn = -302,
    rcBadLogin = -305,
    rcBadForm = -306,
    rcNotActivated = -307,
    rcTransferFailed = -309,
    rcVersionUnsupported = -310,
    rcUpdateRequired = -311,
    rcServerMessage = -400,
    rcNoConnection = -900,
};

// The code's own text, shown when the server sent none.
QString ResultCodeMessage(int code);

struct TErrorCodeReport {
    bool AskUpdate = false; // -311 with result lines: only the update question, nothing shown
    QString UpdateAddress;  // the lines' text trimmed (for AskUpdate)
    QString Body;           // the message, line breaks as CR LF
    QString Title;          // empty: the message window without its title panel
};

// What ShowErrorCode shows for code; lines are the command's result lines, or none.
TErrorCodeReport ErrorCodeReport(int code, const QStringList *lines);
