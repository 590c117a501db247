// Speed of the local database layer on a temporary file, each figure next to a plain SQLite anchor
// measured in the same run:
// - reading a 100,000-row result through GetTable and GetFieldByName (every column of every row)
//   against a plain sqlite3_step loop reading the same columns as text;
// - importing 100,000 rows of 10 columns in one transaction through InsertUpdateRow/Add/Execute, alone
//   and with the per-row questions of an import (TableExists, FieldExists, and the key asked with
//   RowExists or, as the response interpreter does, IdExists), against one prepared INSERT with bound
//   values.
//   bench_db [--only read]
// --only read skips the import through the layer (the anchor still writes the rows) and times the
// reading alone.
#include "db/QamDatabases.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sqlite3.h>

namespace {

constexpr int Rows = 100000;
constexpr int ReadRuns = 5; // the best of these counts

const QStringList Columns = {"pnazwa",  "pimie", "pnazwisko", "pemail", "ptelefon",
                             "pmiasto", "popis", "pstatus",   "pkwota", "pczas"};
const QString Body = "pnazwa;varchar;250;;0@pimie;varchar;100;;0@pnazwisko;varchar;100;;0@"
                     "pemail;varchar;250;;0@ptelefon;varchar;50;;0@pmiasto;varchar;100;;0@"
                     "popis;text;;;0@pstatus;int;;;0@pkwota;double;;;0@pczas;datetime;;;0@";

// The values of one row, as the server sends them.
QStringList RowValues(int i) {
    const QString n = QString::number(i);
    return {"Firma " + n + " sp. z o.o.",
            "Łukasz",
            "Wójcik",
            "k" + n + "@firma.pl",
            "600100200",
            "Kraków",
            "Opis kontaktu numer " + n + " z kilkoma słowami",
            QString::number(i % 6),
            QString::number(i % 1000) + ".25",
            "2024-05-17 12:30:00"};
}

// Seconds of the best of `runs` calls.
double Best(int runs, const std::function<void()> &work) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

void Exec(sqlite3 *db, const char *sql) {
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// The anchor import: one prepared statement, values bound as texts, one transaction.
double PlainImport(const QString &file) {
    sqlite3 *db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    Exec(db, "PRAGMA SYNCHRONOUS=NORMAL;");
    Exec(db, "DELETE FROM t");
    const QByteArray sql =
        "INSERT INTO t (id," + Columns.join(',').toUtf8() + ") VALUES (?,?,?,?,?,?,?,?,?,?,?)";
    QElapsedTimer timer;
    timer.start();
    Exec(db, "BEGIN");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &insert, nullptr);
    for (int i = 1; i <= Rows; ++i) {
        const QStringList values = RowValues(i);
        sqlite3_bind_int64(insert, 1, i);
        for (int c = 0; c < values.size(); ++c) {
            const QByteArray value = values.at(c).toUtf8();
            sqlite3_bind_text(insert, c + 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        }
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_close(db);
    return seconds;
}

// How an import asks about its rows.
enum TAsked { NotAsked, AskedByRowExists, AskedByIdExists };

// The import through the row writer, with or without an import's per-row questions.
double WriterImport(TQamDatabase &db, TAsked how) {
    const bool asked = how != NotAsked;
    db.ExecSQL("DELETE FROM t");
    QElapsedTimer timer;
    timer.start();
    db.BeginTransaction();
    for (int i = 1; i <= Rows; ++i) {
        const QStringList values = RowValues(i);
        const QString id = QString::number(i);
        if (asked && !db.TableExists("t"))
            return 0;
        const std::unique_ptr<TQamInsertUpdateRow> writer = db.InsertUpdateRow("t");
        writer->Add("id", id);
        for (int c = 0; c < values.size(); ++c) {
            if (!asked || db.FieldExists(Columns.at(c), "t"))
                writer->Add(Columns.at(c), values.at(c));
        }
        const bool exists = how == AskedByRowExists  ? db.RowExists("t", "id=" + id)
                            : how == AskedByIdExists ? db.IdExists("t", i)
                                                     : false;
        writer->Execute(exists ? id : QStringLiteral("0"));
    }
    db.Commit();
    return timer.nsecsElapsed() / 1e9;
}

void ImportFigures(TQamDatabase &db, double plainImport) {
    const double writerImport = WriterImport(db, NotAsked);
    const double askedImport = WriterImport(db, AskedByRowExists);
    const double idImport = WriterImport(db, AskedByIdExists);
    std::printf("import %d rows x %d columns, one transaction\n", Rows, int(Columns.size()));
    std::printf("  prepared INSERT (anchor)          %8.3f s  %9.0f rows/s\n", plainImport,
                Rows / plainImport);
    std::printf("  InsertUpdateRow/Add/Execute       %8.3f s  %9.0f rows/s  ratio %.2f\n", writerImport,
                Rows / writerImport, writerImport / plainImport);
    std::printf("  + TableExists/FieldExists/RowExists %6.3f s  %9.0f rows/s  ratio %.2f\n", askedImport,
                Rows / askedImport, askedImport / plainImport);
    std::printf("  + TableExists/FieldExists/IdExists  %6.3f s  %9.0f rows/s  ratio %.2f\n", idImport,
                Rows / idImport, idImport / plainImport);
}

// Reading. The two take turns, so that a busy machine skews both alike.
void ReadFigures(TQamDatabase &db, const QString &file) {
    const QString query = "SELECT * FROM t";
    const QStringList names = {"ID",      "PNAZWA", "PIMIE",   "PNAZWISKO", "PEMAIL", "PTELEFON",
                               "PMIASTO", "POPIS",  "PSTATUS", "PKWOTA",    "PCZAS"};
    sqlite3 *raw = nullptr;
    sqlite3_open(file.toUtf8().constData(), &raw);
    qint64 ourChars = 0;
    qint64 plainBytes = 0;
    double ours = 1e30;
    double plain = 1e30;
    for (int run = 0; run < ReadRuns; ++run) {
        plain = std::min(plain, Best(1, [&] {
                             plainBytes = 0;
                             sqlite3_stmt *select = nullptr;
                             sqlite3_prepare_v2(raw, query.toUtf8().constData(), -1, &select, nullptr);
                             while (sqlite3_step(select) == SQLITE_ROW) {
                                 for (int c = 0; c < sqlite3_column_count(select); ++c) {
                                     sqlite3_column_text(select, c);
                                     plainBytes += sqlite3_column_bytes(select, c);
                                 }
                             }
                             sqlite3_finalize(select);
                         }));
        ours = std::min(ours, Best(1, [&] {
                            ourChars = 0;
                            const std::unique_ptr<TQamTable> table = db.GetTable(query);
                            for (; !table->GetEOF(); table->Next()) {
                                for (const QString &name : names)
                                    ourChars += table->GetFieldByName(name).size();
                            }
                        }));
    }
    sqlite3_close(raw);
    std::printf("read %d rows x 11 columns (all fields, by name)\n", Rows);
    std::printf("  sqlite3_step loop (anchor)        %8.3f s  %9.0f rows/s  (%lld bytes)\n", plain,
                Rows / plain, static_cast<long long>(plainBytes));
    std::printf("  GetTable/GetFieldByName           %8.3f s  %9.0f rows/s  ratio %.2f  (%lld characters)\n",
                ours, Rows / ours, ours / plain, static_cast<long long>(ourChars));
}

} // namespace

int main(int argc, char *argv[]) {
    // --only read: the rows are written by the anchor alone and only the reading is timed (for quick
    // turns, and for instruction counts of the reading under callgrind).
    const bool onlyRead =
        argc == 3 && std::strcmp(argv[1], "--only") == 0 && std::strcmp(argv[2], "read") == 0;
    if (argc > 1 && !onlyRead) {
        std::fprintf(stderr, "usage: bench_db [--only read]\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath("bench.db");
    TQamDatabase db("sqlite", "", "", "", file);
    db.CreateTable("t", Body);

    // Import.
    const double plainImport = PlainImport(file);
    if (!onlyRead)
        ImportFigures(db, plainImport);
    ReadFigures(db, file);
    return 0;
}
