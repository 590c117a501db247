// zorvek-server --backup FILE: an online copy of the SQLite store, taken by a second process while
// the server goes on serving.
#pragma once

#include <QString>

namespace zorvek::service {

// Copies the store at storePath into target as of one commit; an error text, or empty. The copy is
// one self-contained file (rollback journal, no WAL beside it), checked before it takes its name.
QString backupStore(const QString &storePath, const QString &target);

} // namespace zorvek::service
