// A large account in a zorvek-server store: 20,000 contacts, 2,000 projects, 20,000 tasks, 5,000 notes
// and 10,000 messages by default (at about this size a first synchronisation once never reached the
// client). Written straight into the store with SQL (the server keeps no state outside it), into the
// group of an existing account, so that the end-to-end test and the login benchmark start from the
// same data.
#pragma once

#include <QString>

struct TLargeAccountSize {
    int contacts = 20000;
    int projects = 2000;
    int tasks = 20000; // spread evenly over the projects
    int notes = 5000;
    int messages = 10000; // a conversation with one partner in threads of ten; the last 50 unread
};

// Adds the rows to the group of the account `email`; an empty text on success, else the error.
QString seedLargeAccount(const QString &storePath, const QString &email, const TLargeAccountSize &size);

// Adds `count` messages to the account `email` from the partner of the seeded conversation, one in each
// of its first `count` threads, not yet delivered: the next client of the account to synchronise takes
// them in as new (a notification per thread), and no other after it. Empty text on success.
QString addUnreadMessages(const QString &storePath, const QString &email, int count);
