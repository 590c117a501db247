// The PostgreSQL back-end of the store, through libpq. Several server processes may share one
// database: a writing transaction takes a transaction-level advisory lock first, so writers of all
// processes follow one another as they do on SQLite's single write lock. Change-log sequence
// numbers therefore commit in the order they were drawn, and a delivery cursor never passes an
// entry that is still to commit. Reading transactions run at REPEATABLE READ: one snapshot, as a
// SQLite read transaction sees.
#pragma once

#include "service/Store.h"

#include <string>
#include <vector>

namespace zorvek::service {

// The key of the advisory lock every writing transaction holds (any other program using the
// same database must not take it).
constexpr qint64 pgWriteLockKey = 0x7a6f72766b00; // "zorvk"

// Opens a connection to a postgresql:// URL; throws TStoreError when that fails.
std::unique_ptr<TConnection> openPgConnection(const QString &url);

// The store's SQL text as PostgreSQL takes it: "?", "?NNN" and ":name" parameters become $1, $2 ...
// numbered as SQLite numbers them (a name used again keeps its number), json_each(...) over
// a JSON id list becomes the store's id_list(...). Quoted texts and "::" casts stay as they are.
// names gets one entry per parameter: its name with the colon, empty for "?".
std::string translateForPg(const std::string &sql, std::vector<std::string> &names);

// A migration's DDL written for SQLite, in PostgreSQL's types: 64-bit integers, identity keys,
// double precision; no WITHOUT ROWID.
std::string pgDdl(const std::string &sql);

// PostgreSQL objects the SQL texts rely on, created before the first migration: the
// case-insensitive collation nocase and the function id_list(text).
std::vector<std::string> pgPrelude();

} // namespace zorvek::service
