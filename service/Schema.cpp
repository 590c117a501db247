// Migrations of the server store. Version 1 lays out the accounts, the client tables with their
// owners, the change log with its per-user audience, and the project work time. Never edit a
// migration that has shipped: add the next one.
#include "service/Schema.h"

#include "service/ClientTables.h"
#include "service/PgStore.h"

#include <QSet>

#include <string>
#include <vector>

namespace zorvek::service {

namespace {

std::string storeType(TColumnType type) {
    switch (type) {
    case TColumnType::Int:
        return "INTEGER";
    case TColumnType::Double:
        return "REAL";
    default:
        return "TEXT";
    }
}

// The stored columns of one table as "name TYPE, ..." (after the key and the server columns).
std::string columnList(const char *tableName, const char *skip = "") {
    std::string sql;
    for (const TColumnDef &column : table(tableName).columns) {
        if (!column.stored || std::string(column.name) == skip)
            continue;
        sql += ", " + std::string(column.name) + " " + storeType(column.type);
    }
    return sql;
}

std::string ownedTable(const char *name) {
    return std::string("CREATE TABLE ") + name +
           " (id INTEGER PRIMARY KEY AUTOINCREMENT, owner_group INTEGER NOT NULL DEFAULT 0,"
           " author_id INTEGER NOT NULL DEFAULT 0" +
           columnList(name) + ")";
}

std::string plainTable(const char *name) {
    return std::string("CREATE TABLE ") + name + " (id INTEGER PRIMARY KEY AUTOINCREMENT" + columnList(name) +
           ")";
}

std::vector<std::string> migrationOne() {
    return {
        // Accounts: the zv_users columns plus what only the server knows. pemail is unique
        // without regard to ASCII case; the password is kept only as a salted PBKDF2 hash.
        "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " pemail TEXT NOT NULL COLLATE NOCASE UNIQUE, pass_hash TEXT NOT NULL,"
        " activated INTEGER NOT NULL DEFAULT 1, active_project INTEGER NOT NULL DEFAULT 0,"
        " last_seen INTEGER NOT NULL DEFAULT 0, sync_cursor INTEGER NOT NULL DEFAULT 0" +
            columnList("zv_users", "pemail") + ")",
        ownedTable("zv_subkonta"),
        ownedTable("zv_kontakty"),
        ownedTable("zv_projekty"),
        ownedTable("zv_zadania"),
        ownedTable("zv_uczestnicy"),
        ownedTable("zv_kalendarz"),
        plainTable("zv_kalendarz_org"),
        ownedTable("zv_notatki"),
        ownedTable("zv_zalaczniki"),
        ownedTable("zv_wiadomosci"),
        plainTable("zv_radio"),
        "CREATE INDEX subaccounts_by_owner ON zv_subkonta (idu)",
        "CREATE INDEX subaccounts_by_email ON zv_subkonta (pemail COLLATE NOCASE)",
        "CREATE INDEX contacts_by_group ON zv_kontakty (owner_group)",
        "CREATE INDEX projects_by_group ON zv_projekty (owner_group)",
        "CREATE INDEX tasks_by_project ON zv_zadania (id_projekt)",
        "CREATE INDEX participants_by_project ON zv_uczestnicy (id_projekt)",
        "CREATE INDEX participants_by_email ON zv_uczestnicy (pemail COLLATE NOCASE)",
        "CREATE INDEX reminders_by_user ON zv_kalendarz (idu)",
        "CREATE INDEX notes_by_group ON zv_notatki (owner_group)",
        "CREATE INDEX attachments_by_project ON zv_zalaczniki (id_projekt)",
        "CREATE INDEX attachments_by_note ON zv_zalaczniki (id_notatki)",
        "CREATE INDEX messages_by_sender ON zv_wiadomosci (idn)",
        "CREATE INDEX messages_by_recipient ON zv_wiadomosci (ido)",
        // Every change of a row: what changed, by whom, when. Who must receive it is listed in
        // change_audience; a user's sync_cursor is the last seq delivered to him.
        "CREATE TABLE change_log (seq INTEGER PRIMARY KEY AUTOINCREMENT, tbl TEXT NOT NULL,"
        " row_id INTEGER NOT NULL, deleted INTEGER NOT NULL, author_id INTEGER NOT NULL,"
        " changed_at INTEGER NOT NULL)",
        "CREATE TABLE change_audience (user_id INTEGER NOT NULL, seq INTEGER NOT NULL,"
        " PRIMARY KEY (user_id, seq)) WITHOUT ROWID",
        // Seconds worked per user and project (the projecttime of the requests).
        "CREATE TABLE work_time (user_id INTEGER NOT NULL, project_id INTEGER NOT NULL,"
        " seconds INTEGER NOT NULL, PRIMARY KEY (user_id, project_id)) WITHOUT ROWID",
    };
}

// Accounts and access: verified e-mail, accepted invitations, login throttling.
std::vector<std::string> migrationTwo() {
    return {
        // Participation in another group's project counts only for a verified e-mail (or an
        // accepted invitation). verify_token is the SHA-256 of the activation link's secret.
        "ALTER TABLE users ADD COLUMN email_verified INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE users ADD COLUMN verify_token TEXT",
        "ALTER TABLE users ADD COLUMN verify_sent INTEGER NOT NULL DEFAULT 0",
        "CREATE INDEX users_by_verify_token ON users (verify_token)",
        // A user who accepted an invitation to a project (the message named by message_id).
        "CREATE TABLE invitation_acceptances (user_id INTEGER NOT NULL, project_id INTEGER NOT NULL,"
        " message_id INTEGER NOT NULL, accepted_at INTEGER NOT NULL,"
        " PRIMARY KEY (user_id, project_id)) WITHOUT ROWID",
        "CREATE INDEX acceptances_by_project ON invitation_acceptances (project_id)",
        // Failed credential checks, one row each, counted over a sliding window per e-mail and
        // address and per address.
        "CREATE TABLE login_failures (email TEXT NOT NULL COLLATE NOCASE, address TEXT NOT NULL,"
        " failed_at INTEGER NOT NULL)",
        "CREATE INDEX login_failures_by_pair ON login_failures (email, address, failed_at)",
        "CREATE INDEX login_failures_by_address ON login_failures (address, failed_at)",
        "CREATE INDEX login_failures_by_time ON login_failures (failed_at)",
    };
}

// Delivery: changes stay addressed until an answer carrying them was written whole.
std::vector<std::string> migrationThree() {
    return {
        // When the address's change was acknowledged as delivered (NULL while pending): the
        // latest ones are kept and sent again by getalldata.
        "ALTER TABLE change_audience ADD COLUMN delivered_at INTEGER",
        // Set by a login: his next getalldata sends those latest ones again.
        "ALTER TABLE users ADD COLUMN resend_due INTEGER NOT NULL DEFAULT 0",
    };
}

// Several server processes: what an answer on its way hands over is known to all of them.
std::vector<std::string> migrationFour() {
    return {
        // A message handed to its recipient as new in an answer not yet acknowledged: no other
        // answer, from any process, hands it over again until held_until (a process that died
        // before the acknowledgement lets it go then).
        "CREATE TABLE messages_in_flight (user_id INTEGER NOT NULL, message_id INTEGER NOT NULL,"
        " held_until INTEGER NOT NULL, PRIMARY KEY (user_id, message_id)) WITHOUT ROWID",
    };
}

// Several server processes: an answer carrying a user's changes is on its way until acknowledged,
// and his next request, on whichever process, waits a moment for that acknowledgement.
std::vector<std::string> migrationFive() {
    return {
        "ALTER TABLE users ADD COLUMN delivery_held_until INTEGER NOT NULL DEFAULT 0",
    };
}

// Presence: ping looks at a user's contacts that carry an e-mail, which most contacts do not; the
// index of all his group's contacts made every ping read every one of them.
std::vector<std::string> migrationSix() {
    return {
        "CREATE INDEX contacts_with_email ON zv_kontakty (owner_group) WHERE pemail <> ''",
    };
}

std::vector<std::vector<std::string>> migrations() {
    return {migrationOne(),  migrationTwo(),  migrationThree(),
            migrationFour(), migrationFive(), migrationSix()};
}

// The newest migration applied; inside the writing transaction that would apply the next, so
// that servers starting together on one PostgreSQL database migrate it once.
int readVersion(TConnection &connection) {
    connection.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    TStatement select = connection.prepare("SELECT MAX(version) FROM schema_version", true);
    return select.next() && !select.isNull(0) ? int(select.int64(0)) : 0;
}

void checkColumns(TConnection &connection) {
    const bool postgres = connection.kind() == TStoreKind::Postgres;
    for (const TTableDef &t : allTables()) {
        if (!*t.storeName)
            continue;
        QSet<QString> present;
        TStatement info = connection.prepare(
            postgres ? std::string("SELECT column_name FROM information_schema.columns"
                                   " WHERE table_schema = current_schema() AND table_name = '") +
                           t.storeName + "'"
                     : std::string("SELECT name FROM pragma_table_info('") + t.storeName + "')",
            true);
        while (info.next())
            present.insert(info.text(0));
        for (const TColumnDef &column : t.columns) {
            if (column.stored && !present.contains(QLatin1String(column.name)))
                throw TStoreError(std::string("store table ") + t.storeName + " lacks column " + column.name +
                                  ": a migration is missing");
        }
    }
}

} // namespace

int currentSchemaVersion() {
    return int(migrations().size());
}

void migrateSchema(TConnection &connection) {
    const auto steps = migrations();
    const bool postgres = connection.kind() == TStoreKind::Postgres;
    for (;;) {
        connection.beginWrite();
        try {
            const int from = readVersion(connection);
            if (from > int(steps.size()))
                throw TStoreError("the store was written by a newer server (schema version " +
                                  std::to_string(from) + ")");
            if (from == int(steps.size())) {
                connection.exec("COMMIT");
                break;
            }
            if (postgres && from == 0) {
                for (const std::string &sql : pgPrelude())
                    connection.exec(sql);
            }
            for (const std::string &sql : steps[size_t(from)])
                connection.exec(postgres ? pgDdl(sql) : sql);
            TStatement record = connection.prepare("INSERT INTO schema_version (version) VALUES (?)", true);
            record.bind(1, qint64(from + 1)).run();
            connection.exec("COMMIT");
        } catch (...) {
            connection.rollbackQuietly();
            throw;
        }
    }
    checkColumns(connection);
}

} // namespace zorvek::service
