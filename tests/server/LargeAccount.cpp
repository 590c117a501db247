// Realistic rows (Polish texts of ordinary lengths, every column a list or an editor shows) made by
// recursive SQL in one transaction: 57,000 rows take about a second.
#include "LargeAccount.h"

#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace {

// Closing the connection also rolls back a transaction still open on it, which seedLargeAccount
// relies on when it returns early on an error. unique_ptr calls the deleter only for a non-null
// handle.
struct TDatabaseCloser {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};

using TDatabase = std::unique_ptr<sqlite3, TDatabaseCloser>;

// The server's store, opened for writing beside the running server; empty (error set) on failure.
TDatabase openStore(const QString &storePath, QString &error) {
    sqlite3 *raw = nullptr;
    // Without SQLITE_OPEN_CREATE a wrong path fails here instead of leaving a new, empty database
    // behind.
    const int opened = sqlite3_open_v2(storePath.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // The handle is taken over before the result is checked, because SQLite usually hands one out
    // even when opening fails and it still has to be closed.
    TDatabase db(raw);
    if (opened != SQLITE_OK) {
        error = QStringLiteral("cannot open ") + storePath;
        return {};
    }
    // The running server may hold the write lock, so a statement waits up to 10 seconds for it
    // before it fails as busy.
    sqlite3_busy_timeout(db.get(), 10000);
    return db;
}

// The account's group as SQL: its own id (the demo account owns its group).
QString ownerOf(const QString &email) {
    // A parenthesised scalar subquery can stand wherever a statement needs the id, even inside a
    // sum such as owner + 1000000. It gives NULL when no user has this address.
    return QStringLiteral("(SELECT id FROM users WHERE pemail = '") + email + QStringLiteral("')");
}

// Runs one statement and drops any result rows. An empty text means success, so a failure for
// which SQLite supplies no message still has to return some text.
QString exec(sqlite3 *db, const QString &sql) {
    char *message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return {};
    const QString error = QString::fromUtf8(message ? message : "unknown error");
    // SQLite allocated the message, so it must be released with sqlite3_free, after the text has
    // been copied.
    sqlite3_free(message);
    return error;
}

} // namespace

// Builds every statement as text first, then runs them in order on a connection of its own. The
// rows become visible to the server together, at the COMMIT.
QString seedLargeAccount(const QString &storePath, const QString &email, const TLargeAccountSize &size) {
    QString openError;
    const TDatabase db = openStore(storePath, openError);
    if (!db)
        return openError;

    const QString owner = ownerOf(email);
    // Counts i from 1 up to the number put in for %1: 3 gives the rows 1, 2 and 3. The starting
    // row comes before the test, so a count of 0 still gives one row.
    const QString numbers =
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ");
    // This is an SQL expression, not a finished text: the trailing || i appends the row number, so
    // it works only in a SELECT that reads from n.
    const QString description = QStringLiteral(
        "'Zakres prac uzgodniony z klientem: inwentaryzacja, projekt wykonawczy, harmonogram dostaw, "
        "odbiory częściowe i końcowy. Kontakt w sprawach technicznych przez biuro projektu; "
        "faktury miesięczne z terminem płatności 14 dni. Uwagi zamawiającego w załącznikach. ' || i");
    // 10,000 messages make 1,000 threads. The lower bound of 1 keeps the modulo by the thread
    // count defined when there are fewer than ten messages.
    const int threads = std::max(1, size.messages / 10);
    // An id far above the owner's own, so an owner with id 7 writes with partner 1000007.
    // addUnreadMessages builds the same number, and the two must stay equal for its messages to
    // come from the same partner.
    const QString partner = owner + QStringLiteral(" + 1000000");
    // Odd rows come from the partner and even rows from the owner, except that the last 50 all
    // come from the partner, since those are the unread ones. With 10,000 messages, row 9,950 is
    // outgoing and row 9,952 incoming.
    const QString incoming =
        QStringLiteral("(i % 2 = 1 OR i > ") + QString::number(size.messages - 50) + QLatin1Char(')');
    // Placeholders are replaced by name: the statements hold printf patterns that QString::arg would take.
    auto fill = [&](QString sql, int count) {
        // The count goes into the counting prefix alone, before the statement is joined to it.
        // replace changes the text in place, which is why the lambda takes sql by value.
        return numbers.arg(count) +
               sql.replace(QLatin1String("$owner"), owner)
                   .replace(QLatin1String("$description"), description)
                   .replace(QLatin1String("$projects"), QString::number(size.projects))
                   .replace(QLatin1String("$incoming"), incoming)
                   .replace(QLatin1String("$partner"), partner)
                   .replace(QLatin1String("$threads"), QString::number(threads))
                   .replace(QLatin1String("$unread"), QString::number(size.messages - 50));
    };
    // Order matters: tasks look up the lowest project id and add i % projects, so projects come
    // first and need consecutive ids. first_message keeps the highest message id from before the
    // insert, so message i is expected to get id base + i. With 1,000 threads, rows 1 to 1,000
    // open threads with first_msg 0, and row 2,345 gets base + 1 + 2,344 % 1,000 = base + 345, the
    // opener whose subject also bears number 345.
    const QStringList statements{
        QStringLiteral("BEGIN"),
        fill(QStringLiteral(
                 "INSERT INTO zv_kontakty (owner_group, author_id, pfirma, pimie, pnazwisko, padres, "
                 "pkodpocztowy, pmiejscowosc, pkraj, pnip, pregon, ptelefon1, ptelefon2, pfax, pskype, "
                 "pemail, "
                 "pbank, pprywatny, idu) SELECT $owner, $owner, 'Przedsiębiorstwo Handlowo-Usługowe „Złoty "
                 "Kłos” nr ' || i, "
                 "'Małgorzata', 'Wiśniewska-Zielińska ' || i, 'ul. Długa ' || i || ' lok. 4', '31-147', "
                 "'Kraków', 'Polska', printf('%010d', i), printf('%09d', i), '+48 12 421 30 30', '+48 601 "
                 "200 300', "
                 "'+48 12 421 30 31', 'kontakt.' || i, 'kontakt' || i || '@zloty-klos.example.pl', "
                 "'PL61109010140000071219812874', 0, $owner FROM n"),
             size.contacts),
        fill(QStringLiteral(
                 "INSERT INTO zv_projekty (owner_group, author_id, pnazwa, popis, pstatus, pdata_start, "
                 "pdata_termin, pdata_end, pkwota, ppostep, ppriorytet, xfirma, ximie, "
                 "xnazwisko, xmiejscowosc, xkraj, xemail, puwagi) SELECT $owner, $owner, "
                 "'Modernizacja hali magazynowej w Poznaniu, etap ' || i, $description, i % 4, '2026-01-05', "
                 "'2027-06-30', '1970-01-01', 125000.5, i % 100, i % 3 - 1, "
                 "'Hurtownia Budmat', 'Piotr', 'Kamiński', 'Poznań', 'Polska', "
                 "'p.kaminski@budmat.example.pl', 'Spotkania w każdy wtorek o 10:00.' FROM n"),
             size.projects),
        fill(QStringLiteral(
                 "INSERT INTO zv_zadania (owner_group, author_id, id_projekt, pnazwa, popis, pstatus, "
                 "pdata_termin, pdata_end, ppostep, pppokazzlec) SELECT $owner, $owner, "
                 "(SELECT MIN(id) FROM zv_projekty WHERE owner_group = $owner) + i % $projects, "
                 "'Przygotować zestawienie materiałów i uzgodnić terminy dostaw ' || i, $description, i % 4, "
                 "'2026-09-30', '1970-01-01', i % 100, 0 FROM n"),
             size.tasks),
        fill(QStringLiteral(
                 "INSERT INTO zv_notatki (owner_group, author_id, pnazwa, ptresc) SELECT $owner, $owner, "
                 "'Notatka ze spotkania z dostawcą nr ' || i, $description FROM n"),
             size.notes),
        // Threads of ten with one partner (who need not have an account here): a thread's first
        // message is the one of its number among the first hundredth of the rows.
        QStringLiteral(
            "CREATE TEMP TABLE first_message AS SELECT IFNULL(MAX(id), 0) AS base FROM zv_wiadomosci"),
        fill(QStringLiteral(
                 "INSERT INTO zv_wiadomosci (owner_group, author_id, typ, idn, idn_name, ido, ido_name, "
                 "first_msg, id_projekt, id_projekt_rel, id_projekt_rel_zd, ptemat, body, add_time, "
                 "odb_time, deln, delo, sparam1) SELECT $owner, $owner, 0, "
                 "CASE WHEN $incoming THEN $partner ELSE $owner END, "
                 "CASE WHEN $incoming THEN 'Jan Nowak <jan.nowak@example.pl>' ELSE 'Ja' END, "
                 "CASE WHEN $incoming THEN $owner ELSE $partner END, "
                 "CASE WHEN $incoming THEN 'Ja' ELSE 'Jan Nowak <jan.nowak@example.pl>' END, "
                 "CASE WHEN i <= $threads THEN 0 ELSE base + 1 + (i - 1) % $threads END, "
                 "0, 0, 0, 'Dostawa materiałów, zamówienie ' || ((i - 1) % $threads + 1), $description, "
                 "1767225600 + i * 60, CASE WHEN i > $unread THEN 0 ELSE 1767225600 + i * 60 + 30 END, "
                 "0, 0, '' FROM n, first_message"),
             size.messages),
        QStringLiteral("DROP TABLE first_message"),
        QStringLiteral("COMMIT"),
    };
    // Stops at the first failure. The COMMIT is then not reached, and closing db on return
    // discards the rows inserted so far.
    for (const QString &sql : statements) {
        const QString error = exec(db.get(), sql);
        if (!error.isEmpty())
            return error;
    }
    return {};
}

// Thread openers are the account's messages with first_msg 0. The rows added here carry their
// opener's id instead, so a second call finds the same threads again. A count above the number of
// threads adds just one message per thread.
QString addUnreadMessages(const QString &storePath, const QString &email, int count) {
    QString openError;
    const TDatabase db = openStore(storePath, openError);
    if (!db)
        return openError;
    const QString owner = ownerOf(email);
    // Openers are numbered by id: with openers 501, 502 and 503 and a count of 2, replies go to
    // 501 and 502. The count is filled in before the owner, so a percent sign in the address is
    // not taken for a place marker.
    const QString sql =
        QStringLiteral(
            "WITH n(i, thread) AS (SELECT ROW_NUMBER() OVER (ORDER BY id), id FROM zv_wiadomosci "
            "WHERE owner_group = $owner AND first_msg = 0) "
            "INSERT INTO zv_wiadomosci (owner_group, author_id, typ, idn, idn_name, ido, ido_name, "
            "first_msg, "
            "id_projekt, id_projekt_rel, id_projekt_rel_zd, ptemat, body, add_time, odb_time, deln, delo, "
            "sparam1) SELECT $owner, $owner, 0, $owner + 1000000, 'Jan Nowak <jan.nowak@example.pl>', "
            "$owner, "
            "'Ja', thread, 0, 0, 0, 'Pytanie o termin dostawy ' || i, 'Czy dostawa może przyjść w piątek?', "
            "1767225600 + 86400 + i * 60, 0, 0, 0, '' FROM n WHERE i <= %1")
            .arg(count)
            .replace(QLatin1String("$owner"), owner);
    // A single statement is its own transaction in SQLite, so either all the messages are added or
    // none, without BEGIN and COMMIT.
    return exec(db.get(), sql);
}
