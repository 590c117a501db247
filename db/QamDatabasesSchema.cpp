// Schema operations of the engine object: creating and extending tables from a table body, reading a
// table's columns back, the table and column caches, and the column removal and change that SQLite
// lacks, emulated by rebuilding the table. Import loops ask TableExists/FieldExists for every row and
// column, so both are answered from memory once the caches are filled.
#include "db/QamDatabasesDB.h"

#include "util/QamError.h"
#include "util/QamInlineUtils.h"

#include <QMutexLocker>
#include <algorithm>
#include <sqlite3.h>

namespace {

// One column descriptor split at ";" keeping empty parts (a trailing empty part is dropped).
QStringList DescriptorParts(const QString &descriptor) {
    QStringList parts;
    QamRozbij(parts, descriptor, QStringLiteral(";"), true);
    return parts;
}

// The descriptors of a table body: split at "@", empty elements skipped.
QStringList BodyDescriptors(const QString &body) {
    QStringList descriptors;
    QamRozbij(descriptors, body, QStringLiteral("@"), false);
    return descriptors;
}

EQamError BadDescriptor(const QString &descriptor) {
    return EQamError(QStringLiteral("Niepoprawny opis kolumny: ") + descriptor);
}

// Empty text is refused on its own, because all_of is true for an empty range. A length of blanks
// is trimmed to nothing by the caller and so fails here too.
bool IsDigits(const QString &text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// A type word may hold letters, digits, "_" and blanks only (it is written into SQL unquoted).
bool IsTypeWord(const QString &text) {
    // Empty text passes, so a descriptor with an empty type part gives a column without a declared
    // type.
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('_') || c == QLatin1Char(' ');
    });
}

// The SQLite column type (with its default) of one descriptor.
QString MapColumnType(const QStringList &parts, const QString &descriptor) {
    // Name, type and length are required and the default is optional. AlterTable relies on this
    // check, whereas CreateTable has already asked for five parts.
    if (parts.size() < 3)
        throw BadDescriptor(descriptor);
    QString t = parts.at(1).toLower();
    QString length = parts.at(2);
    // A length written inside the type counts only when the length part is empty: "varchar(40)"
    // with no length gives open = 7 and mid(8, 2) = "40", while "varchar(40)" with length 250
    // stays 250. The arithmetic takes the closing bracket to be the last character.
    const qsizetype open = t.indexOf(QLatin1Char('('));
    if (open >= 0) {
        if (length.isEmpty())
            length = t.mid(open + 1, t.size() - open - 2);
        t.truncate(open);
    }
    // The fallback reaches the SQL only for varchar; every other type drops its length, so
    // "decimal(10,2)" becomes DECIMAL.
    if (length.isEmpty())
        length = QStringLiteral("250");
    if (!IsTypeWord(t))
        throw EQamError(QStringLiteral("Niedozwolony typ kolumny: ") + parts.at(1));

    QString type;
    if (t == QLatin1String("varchar")) {
        // The length goes into the SQL as text and the type-word check has not seen it, so it
        // needs its own check here.
        if (!IsDigits(length.trimmed()))
            throw EQamError(QStringLiteral("Niedozwolony typ kolumny: ") + parts.at(1) + QLatin1Char(';') +
                            length);
        type = QStringLiteral("VARCHAR(") + length + QLatin1Char(')');
    } else if (t == QLatin1String("float") || t == QLatin1String("double")) {
        type = QStringLiteral("DOUBLE");
    } else if (t == QLatin1String("blob") || t == QLatin1String("longblob")) {
        type = QStringLiteral("BLOB");
    } else {
        type = t.toUpper(); // text, datetime, timestamp, date and anything else
    }

    // For example, the descriptor "name;varchar;30;abc;0" ends as VARCHAR(30) default 'abc', and
    // "qty;int;;0;0" as INT default 0. An empty default part adds no clause, so such a column
    // defaults to NULL.
    if (parts.size() > 3 && !parts.at(3).isEmpty()) {
        QString value = parts.at(3);
        // The whole text must match; the same date followed by a time is kept as given.
        if (value == QLatin1String("1899-12-30"))
            value = QStringLiteral("1900-12-30");
        // The lookup uses the type word after its bracket was cut off, so "varchar(40)" is quoted
        // as well. Types outside the list take the default as an SQL token, which is what lets a
        // number or a keyword such as CURRENT_TIMESTAMP work in a created table.
        static const QStringList quoted = {"varchar", "blob", "longblob", "text", "date", "datetime"};
        if (quoted.contains(t))
            type += QStringLiteral(" default '") + value + QLatin1Char('\'');
        else
            type += QStringLiteral(" default ") + value;
    }
    return type;
}

// An engine type name as the layer reports it: lower case, known names unified, length at the end.
QString AdjustType(const QString &declared) {
    QString t = declared.trimmed().toLower();
    QString length;
    const qsizetype open = t.indexOf(QLatin1Char('('));
    if (open >= 0) {
        // Without a closing bracket the rest of the text is taken as the length.
        const qsizetype close = t.indexOf(QLatin1Char(')'), open);
        length = t.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
        t = t.left(open).trimmed();
    }
    static const QHash<QString, QString> unified = {{"int4", "int"},
                                                    {"integer", "int"},
                                                    {"long", "int"},
                                                    {"float", "double"},
                                                    {"timestamp without time zone", "timestamp"},
                                                    {"character varying", "varchar"},
                                                    {"varying", "varchar"},
                                                    {"smalldatetime", "date"},
                                                    {"clob", "blob"},
                                                    {"bytea", "blob"}};
    // A name outside the map comes back unchanged. "INTEGER" gives "int", and "character
    // varying(20)" gives "varchar(20)" once the length is put back.
    t = unified.value(t, t);
    return open >= 0 ? t + QLatin1Char('(') + length + QLatin1Char(')') : t;
}

} // namespace

// Returns true or raises. The table is created before its indexes, and the cache learns the name
// only after all of them succeeded. No transaction is opened here; RebuildWithoutColumn calls it
// inside one.
bool TQamDatabaseDB::CreateTable(const QString &fTableName, const QString &fTableBody, bool temporary) {
    QMutexLocker locker(&QamEngineLock());
    DropKeptStatements();
    const QString name = fTableName.toLower();
    QamCheckIdentifier(name);
    // The id column is added here, so a body must not name it. For table "docs" and body
    // "name;varchar;30;;1@qty;int;;0;0" the result is "create table docs (id INTEGER PRIMARY KEY
    // AUTOINCREMENT,name VARCHAR(30),qty INT default 0)" and the index "CREATE INDEX idocs0 ON
    // docs (name)".
    QString sql = QStringLiteral("create ") + (temporary ? QStringLiteral("TEMPORARY ") : QString()) +
                  QStringLiteral("table ") + name + QStringLiteral(" (id INTEGER PRIMARY KEY AUTOINCREMENT,");
    QStringList indexes;
    for (const QString &descriptor : BodyDescriptors(fTableBody)) {
        const QStringList parts = DescriptorParts(descriptor);
        // The fifth part is the index flag. As a trailing empty part is dropped, the flag has to
        // be written out, "0" for no index.
        if (parts.size() < 5)
            throw BadDescriptor(descriptor);
        QamCheckIdentifier(parts.at(0));
        sql += parts.at(0) + QLatin1Char(' ') + MapColumnType(parts, descriptor) + QLatin1Char(',');
        // Index names are numbered by the indexes collected so far, not by column position, and
        // wait in the list because the table does not exist yet.
        if (parts.at(4) == QLatin1String("1")) {
            indexes += QStringLiteral("CREATE INDEX i") + name + QString::number(indexes.size()) +
                       QStringLiteral(" ON ") + name + QStringLiteral(" (") + parts.at(0) + QLatin1Char(')');
        }
    }
    // Removes the comma after the last column; with an empty body it is the one after the id
    // column, leaving a table with id alone.
    sql.chop(1);
    sql += QLatin1Char(')');
    ExecSQL(sql);
    for (const QString &index : indexes)
        ExecSQL(index);
    // A cache never filled is filled now (it then holds the new table too), so that the other tables
    // of the file do not look missing.
    if (fListaTabel.isEmpty()) {
        FillTableCache();
    } else if (!fTabelSet.contains(name)) {
        // The test above keeps a known name from entering the list twice, which Tables() would
        // then show twice.
        fListaTabel += name;
        fTabelSet += name;
    }
    return true;
}

// Only adds columns the table lacks; existing ones are neither changed nor removed. A missing
// table is created from the same body, which then needs the five parts CreateTable asks for.
bool TQamDatabaseDB::AlterTable(const QString &fTableName, const QString &fTableBody) {
    QMutexLocker locker(&QamEngineLock());
    const QString name = fTableName.toLower();
    const QString body = fTableBody.toLower();
    QamCheckIdentifier(name);
    const QStringList descriptors = BodyDescriptors(body);
    // All names are checked before the first change, so a refused one stops the call while the
    // table is still untouched.
    for (const QString &descriptor : descriptors)
        QamCheckIdentifier(DescriptorParts(descriptor).value(0));
    // Must come before GetFields below, so that the existing columns are read from the database
    // and not from an earlier answer.
    ClearColumnCache();
    DropKeptStatements();
    if (!TableExists(name))
        return CreateTable(name, body);

    // This list is a copy and is not extended in the loop, so a body may name each new column only
    // once.
    const QStringList existing = GetFields(name);
    for (const QString &descriptor : descriptors) {
        const QStringList parts = DescriptorParts(descriptor);
        if (existing.contains(parts.at(0), Qt::CaseInsensitive))
            continue;
        ExecSQL(QStringLiteral("alter table ") + name + QStringLiteral(" add ") + parts.at(0) +
                QLatin1Char(' ') + MapColumnType(parts, descriptor));
    }
    // The cached description lacks the columns just added; the next question reads it again.
    ClearBuffers();
    return true;
}

// Query is given without its final semicolon, which is added here. In "DELETE FROM items WHERE
// doc=:oldid:" the mark becomes OLD.id, the id of the row being deleted.
bool TQamDatabaseDB::CreateTrigger(const QString &Table, const QString &Name, const QString &Query) {
    QString sql = QStringLiteral("CREATE TRIGGER del_") + Name + QStringLiteral(" BEFORE DELETE ON ") +
                  Table + QStringLiteral("\r\nFOR EACH ROW\r\nBEGIN\r\n") + Query +
                  QStringLiteral(";\r\nEND;");
    sql.replace(QLatin1String(":oldid:"), QLatin1String("OLD.id"), Qt::CaseInsensitive);
    // An engine error, such as a trigger of that name already existing, is turned into false here,
    // unlike in CreateTable and AlterTable, which let it through.
    try {
        ExecSQL(sql);
    } catch (const EQamError &) {
        return false;
    }
    return true;
}

// Returns false without running anything when the old name is missing or the new one is taken. As
// TableExists ignores case, a rename that changes only the case is refused too.
bool TQamDatabaseDB::RenameTable(const QString &OldName, const QString &NewName) {
    if (!TableExists(OldName) || TableExists(NewName))
        return false;
    ExecSQL(QStringLiteral("ALTER TABLE ") + OldName + QStringLiteral(" RENAME TO ") + NewName);
    return true;
}

// The result tells whether the table holds no rows at the end; a missing table counts as empty.
// With Empty false nothing is deleted and the call is a plain question.
bool TQamDatabaseDB::EmptyTable(const QString &TableName, bool Empty) {
    if (!TableExists(TableName))
        return true;
    if (Empty)
        ExecSQL(QStringLiteral("DELETE FROM ") + TableName);
    return !RowExists(TableName, QString());
}

// Takes no lock itself; its callers hold the engine lock. List and set are filled together and
// must keep holding the same names.
void TQamDatabaseDB::FillTableCache() {
    fListaTabel.clear();
    fTabelSet.clear();
    const std::unique_ptr<TQamTableDB> table = GetTable(QStringLiteral("show tables"), 0, 0);
    for (; !table->GetEOF(); table->Next()) {
        const QString name = table->GetFields(0).toLower();
        fListaTabel += name;
        fTabelSet += name;
    }
}

bool TQamDatabaseDB::TableExists(const QString &TableName) {
    QMutexLocker locker(&QamEngineLock());
    // An empty list means "not read yet", so a database without tables is queried again on each
    // call.
    if (fListaTabel.isEmpty())
        FillTableCache();
    return fTabelSet.contains(TableName.toLower());
}

QStringList TQamDatabaseDB::Tables() {
    QMutexLocker locker(&QamEngineLock());
    if (fListaTabel.isEmpty())
        FillTableCache();
    // Sorting a copy leaves the cache in engine order.
    QStringList sorted = fListaTabel;
    sorted.sort(Qt::CaseInsensitive);
    return sorted;
}

// Reads the table list at once, where ClearBuffers leaves it to the next question, and keeps the
// column descriptions.
void TQamDatabaseDB::RefreshTables() {
    QMutexLocker locker(&QamEngineLock());
    DropKeptStatements();
    FillTableCache();
}

bool TQamDatabaseDB::ClearBuffers() {
    QMutexLocker locker(&QamEngineLock());
    fListaTabel.clear();
    fTabelSet.clear();
    ClearColumnCache();
    DropKeptStatements();
    return false;
}

// The last-asked pair has to go with the hash, or Columns would still answer from it. References
// returned by Columns must not be used after this.
void TQamDatabaseDB::ClearColumnCache() {
    fListaPol.clear();
    fLastColumnsTable.clear();
    fLastColumns.reset();
}

int TQamTableColumns::Find(const QString &name) const {
    // Stored names are lower case, so a lower-case question is answered without making a converted
    // copy; "QTY" misses first and is found as "qty".
    int at = int(names.indexOf(name));
    if (at < 0)
        at = int(names.indexOf(name.toLower()));
    return at;
}

// The reference points into the cache and is good only until the column cache is cleared. Code
// that changes the schema while using it takes a copy, as RebuildWithoutColumn does.
const TQamTableColumns &TQamDatabaseDB::Columns(const QString &table) {
    QMutexLocker locker(&QamEngineLock());
    // Import loops ask about one table many times in a row.
    if (fLastColumns && table == fLastColumnsTable)
        return *fLastColumns;
    const QString key = table.toLower();
    // The lookup inserts a null entry, filled only after the read succeeds. If the read raises,
    // the entry stays null and the next call tries again.
    std::shared_ptr<const TQamTableColumns> &cached = fListaPol[key];
    if (!cached) {
        auto columns = std::make_shared<TQamTableColumns>();
        // A name that could not be a table of ours has no columns; it never reaches SQL.
        if (IsPlainIdentifier(table)) {
            const std::unique_ptr<TQamTableDB> info =
                GetTableInline(QStringLiteral("PRAGMA table_info (") + table + QStringLiteral(");"));
            for (; !info->GetEOF(); info->Next()) {
                // In the rows of table_info, field 1 is the column name and field 2 its declared
                // type. An unknown table gives no rows, so it is cached with an empty description
                // and not reported as an error.
                const QString name = info->GetFields(1).trimmed().toLower();
                const QString type = AdjustType(info->GetFields(2));
                // Two columns give, for example, "name@varchar(30);qty@int;".
                columns->description += name + QLatin1Char('@') + type + QLatin1Char(';');
                columns->names += name;
                columns->types += type;
            }
        }
        cached = std::move(columns);
    }
    // The name is kept as asked, not lower-cased, so the shortcut at the top can compare it
    // without converting.
    fLastColumnsTable = table;
    fLastColumns = cached;
    return *cached;
}

bool TQamDatabaseDB::FieldExists(const QString &TableField, const QString &TableName) {
    return Columns(TableName).Find(TableField) >= 0;
}

QString TQamDatabaseDB::FieldType(const QString &TableField, const QString &TableName) {
    const TQamTableColumns &columns = Columns(TableName);
    const int at = columns.Find(TableField);
    // Empty text also comes back for a column that has no declared type.
    return at < 0 ? QString() : columns.types.at(at);
}

QStringList TQamDatabaseDB::GetFields(const QString &fTableName) {
    return Columns(fTableName).names;
}

qint64 TQamDatabaseDB::SetCounterTable(const QString &table, qint64 Value) {
    // SQLite hands out ids past the largest one by itself; only the value is worked out.
    if (Value < 0) {
        const std::unique_ptr<TQamTableDB> max =
            GetTable(QStringLiteral("SELECT max(id) FROM ") + table, 1, 0);
        Value = 1 + (max->GetEOF() ? 0 : max->GetFields(0).toLongLong());
    }
    Q_UNUSED(Value);
    return 0;
}

// ---- Column removal and change on SQLite ----------------------------------------------------------------

bool TQamDatabaseDB::AlterColumn(const QString &sql, const QString &table) {
    // 12 is the length of "alter table ", so the text must start with exactly that, single blanks
    // included. From "alter table docs drop qty" the part from position 16 leaves "drop qty":
    // action "drop", column "qty".
    const QString remainder = sql.mid(12 + table.size()).trimmed();
    const qsizetype actionEnd = remainder.indexOf(QLatin1Char(' '));
    const QString action = remainder.left(actionEnd).toLower();
    // False means that nothing was done and the statement is still to be run; an "add", for
    // instance, is left to the engine.
    if (actionEnd < 0 || (action != QLatin1String("drop") && action != QLatin1String("modify")))
        return false;
    // For "modify qty double" this is "qty double": the first word names the column, and the whole
    // text serves later as its new definition.
    const QString rest = remainder.mid(actionEnd + 1).trimmed();
    const QString column = rest.section(QLatin1Char(' '), 0, 0);
    RebuildWithoutColumn(table, column, action, rest);
    return true;
}

// Builds a second table without the column, copies the rows, drops the old table and gives the new
// one its name. All steps run in one transaction, so a failure does not leave the data half moved.
void TQamDatabaseDB::RebuildWithoutColumn(const QString &table, const QString &column, const QString &action,
                                          const QString &definition) {
    QMutexLocker locker(&QamEngineLock());
    // Autocommit is off while a transaction is open. In that case the work joins the caller's
    // transaction, and committing or rolling back stays with the caller.
    const bool startedHere = sqlite3_get_autocommit(SQLiteDB) != 0;
    if (startedHere)
        BeginTransaction();
    ClearBuffers(); // the kept statements go too
    try {
        const QString tmp = QStringLiteral("tmp_") + table;
        // A leftover table of this name would make the CreateTable below fail.
        if (TableExists(tmp))
            ExecSQL(QStringLiteral("DROP TABLE ") + tmp);
        // A copy, because the steps below change the schema and may clear the cache that the
        // returned reference points into.
        const TQamTableColumns columns = Columns(table);
        // The descriptor of the column is found by its whole name; every rebuilt varchar gets 250.
        QStringList descriptors;
        int removed = -1;
        for (int i = 0; i < columns.names.size(); ++i) {
            // CreateTable adds id by itself, and naming it twice would fail. It also means that id
            // is never the column removed.
            if (columns.names.at(i) == QLatin1String("id"))
                continue;
            if (removed < 0 && columns.names.at(i) == column) {
                removed = i;
                continue;
            }
            // A column "name" of type "varchar(30)" becomes "name;varchar(30);250;;0;" and is
            // created as VARCHAR(250). The empty default and the flag 0 mean that only names and
            // types are carried over.
            descriptors +=
                columns.names.at(i) + QLatin1Char(';') + columns.types.at(i) + QStringLiteral(";250;;0;");
        }
        // When no column matched, the table stays as it is and no error is raised.
        if (removed >= 0) {
            CreateTable(tmp, descriptors.join(QLatin1Char('@')));
            // Starts with all names, id included, so that rows keep their ids. For id, name, qty a
            // drop of qty has removed = 2 and copies "id,name"; a modify keeps qty in the list, so
            // its values go into the newly defined column.
            QStringList kept = columns.names;
            if (action == QLatin1String("modify"))
                ExecSQL(QStringLiteral("ALTER TABLE ") + tmp + QStringLiteral(" ADD ") + definition);
            else
                kept.removeAt(removed);
            const QString list = kept.join(QLatin1Char(','));
            // The same list on both sides pairs columns by name, which matters after a modify,
            // where the changed column now stands last.
            ExecSQL(QStringLiteral("INSERT INTO ") + tmp + QStringLiteral(" (") + list +
                    QStringLiteral(") SELECT ") + list + QStringLiteral(" FROM ") + table);
            // The old table must go first, as the rename needs its name to be free.
            ExecSQL(QStringLiteral("DROP TABLE ") + table);
            ExecSQL(QStringLiteral("ALTER TABLE ") + tmp + QStringLiteral(" RENAME TO ") + table);
        }
        // The caches described the table before the change.
        ClearBuffers();
        if (startedHere)
            Commit();
    } catch (...) {
        // The caches may already describe the temporary table or the changed one, which a rollback
        // undoes. The error is then passed on unchanged.
        ClearBuffers();
        if (startedHere)
            Rollback();
        throw;
    }
}
