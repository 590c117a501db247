// Polish sample data for a demonstration.
#include "service/Demo.h"

#include "service/Accounts.h"
#include "service/Records.h"

#include <QDate>

#include <tuple>

namespace zorvek::service {

namespace {

// Fills a store with the records of a made-up Polish company and works out Poland's public
// holidays for a year. createDemoData and addDemoRadioStations each lease a connection, open one
// write transaction, insert through a TDemoWriter and commit as the last step, so an early return
// commits nothing. Accounts, contacts and projects go in before the rows that refer to them,
// because later rows carry the ids returned by the earlier inserts. Relative dates count from one
// instant, fixed when the writer is built. polishHolidays takes its movable days from
// easterSunday, and createDemoData stores the list in zv_kalendarz_org.
constexpr qint64 day = 24 * 60 * 60;

using TFields = std::initializer_list<std::pair<const char *, TValue>>;

// Turns short column lists into inserted rows. It neither opens nor commits a transaction: the
// caller does both around it, and the connection must outlive the writer.
class TDemoWriter {
public:
    TDemoWriter(TConnection &db, qint64 now) : fDb(db), fNow(now) {}

    // The generated profile comes first and the given fields are laid over it, so a field listed
    // here wins over the profile's own value. Returns what createUser returns; createDemoData
    // treats a negative value as failure.
    qint64 user(const QString &email, const QString &first, const QString &last, TFields fields) {
        TRow row = newAccountProfile(email, first, last, fNow);
        fill(row, table("zv_users"), fields);
        // The demo accounts stand for people whose addresses are known: verified.
        return createUser(fDb, row, hashPassword(QStringLiteral("demo")), true, true);
    }

    // The group and author arguments set only ownerGroup and authorId. A table's idu column is
    // separate, so a caller that needs it lists it among the fields. Columns not listed keep the
    // value blankRow gave them. The returned id is what links later rows to this one.
    qint64 add(const char *tableName, qint64 group, qint64 author, TFields fields) {
        const TTableDef &t = table(tableName);
        TRow row = TRecords::blankRow(t);
        row.ownerGroup = group;
        row.authorId = author;
        fill(row, t, fields);
        return TRecords(fDb).insert(t, row);
    }

    // Negative counts lie in the past: date(-30) is thirty days ago, date(0) today.
    QString date(qint64 daysFromToday) const { return formatLocalDate(fNow + daysFromToday * day); }
    // Counts in seconds, unlike date(), which counts in days.
    QString dateTime(qint64 secondsFromNow) const { return formatLocalDateTime(fNow + secondsFromNow); }
    // A fixed hour on a relative day: at(1, 9) gives tomorrow's date followed by " 09:00:00". The
    // padding to two digits keeps single-digit hours in the same form as the others. arg() applies
    // to the time literal alone, before the date is joined to it.
    QString at(qint64 daysFromToday, int hour) const {
        return date(daysFromToday) + QStringLiteral(" %1:00:00").arg(hour, 2, 10, QLatin1Char('0'));
    }
    qint64 now() const { return fNow; }

private:
    // Must use the list before returning: the array behind an initializer_list lives only until
    // the end of the caller's full expression, so the list cannot be kept for later.
    static void fill(TRow &row, const TTableDef &t, TFields fields) {
        for (const auto &[column, value] : fields)
            row.set(t, column, value);
    }
    TConnection &fDb;
    // Set once, so that deadlines, message times and calendar entries of one run keep their
    // distances from each other however long the inserts take.
    qint64 fNow;
};

// Decodes the literal as UTF-8, which keeps Polish letters and the „ ” quotes intact, and wraps it
// as a column value.
TValue text(const char *utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

// Integer arithmetic only, for the Gregorian calendar. For 2025: a = 11, b = 20, c = 25, h = 23, l
// = 6, m = 0, so the sum is 23 + 6 + 114 = 143; 143 / 31 = 4 and 143 % 31 + 1 = 20, which is 20
// April.
QDate easterSunday(int year) {
    // The anonymous Gregorian computus (Meeus, Jones, Butcher).
    const int a = year % 19;
    const int b = year / 100;
    const int c = year % 100;
    const int d = b / 4;
    const int e = b % 4;
    const int f = (b + 8) / 25;
    const int g = (b - f + 1) / 3;
    // The 30-day remainder places the spring full moon, counted in days from 21 March.
    const int h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4;
    const int k = c % 4;
    // Steps on to the Sunday. The constant 32 keeps the dividend from going negative (at worst 32
    // - 29 - 3 = 0), which matters because % in C++ would then give a negative remainder.
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    // Either 0 or 1. With 1 the date moves back a week, which keeps Easter from falling after 25
    // April: h = 29 and l = 6 would give 26 April, and m = 1 turns it into the 19th.
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31;
    // The same sum as for the month, so both lines must change together. This local day is a day
    // of the month and hides the seconds constant of the same name.
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return QDate(year, month, day);
}

// The list is in date order for every year: Easter Monday comes on 26 April at the latest, before
// 1 May, and the 49th and 60th days after Easter fall between 3 May and 15 August. In 2025 those
// two are 8 and 19 June.
std::vector<std::pair<QDate, QString>> polishHolidays(int year) {
    const QDate easter = easterSunday(year);
    std::vector<std::pair<QDate, QString>> days = {
        {QDate(year, 1, 1), QStringLiteral("Nowy Rok")},
        {QDate(year, 1, 6), QStringLiteral("Święto Trzech Króli")},
        {easter, QStringLiteral("Wielkanoc")},
        {easter.addDays(1), QStringLiteral("Poniedziałek Wielkanocny")},
        {QDate(year, 5, 1), QStringLiteral("Święto Pracy")},
        {QDate(year, 5, 3), QStringLiteral("Święto Konstytucji 3 Maja")},
        {easter.addDays(49), QStringLiteral("Zielone Świątki")},
        {easter.addDays(60), QStringLiteral("Boże Ciało")},
        {QDate(year, 8, 15), QStringLiteral("Wniebowzięcie Najświętszej Maryi Panny")},
        {QDate(year, 11, 1), QStringLiteral("Wszystkich Świętych")},
        {QDate(year, 11, 11), QStringLiteral("Narodowe Święto Niepodległości")},
    };
    // Added here, between November and 25 December, to keep the date order. 2024 gives 13 entries,
    // 2025 gives 14.
    if (year >= 2025) // a public holiday since 2025
        days.emplace_back(QDate(year, 12, 24), QStringLiteral("Wigilia Bożego Narodzenia"));
    days.emplace_back(QDate(year, 12, 25), QStringLiteral("Boże Narodzenie (pierwszy dzień)"));
    days.emplace_back(QDate(year, 12, 26), QStringLiteral("Boże Narodzenie (drugi dzień)"));
    return days;
}

bool createDemoData(TStore &store) {
    // The lease is declared before the transaction, so on every way out the transaction ends first
    // and the connection is given back after it.
    TConnectionLease db = store.acquire();
    TTransaction transaction(store, *db, TTransaction::TKind::Write);
    TDemoWriter w(*db, localEpochNow());
    // Jan's id serves below both as an author and as the group of all the shared rows, including
    // those Anna writes.
    const qint64 demo =
        w.user(QStringLiteral("demo@zorvek.local"), QStringLiteral("Jan"), QStringLiteral("Kowalski"),
               {{"pcompany", text("Zorvek Demo sp. z o.o.")},
                {"paddress", text("ul. Floriańska 15")},
                {"ppostcode", text("31-019")},
                {"pcity", text("Kraków")},
                {"pnip", text("6762468739")},
                {"pphone", text("+48 12 345 67 89")}});
    // Leaves before the commit, and before a negative id could be used as a group or author.
    if (demo < 0)
        return false;
    // The address must equal pemail in the sub-account row that follows: the corporation commands
    // find a member's account by that address, not by an id. There a positive accept_time means
    // accepted; here it lies one day after add_time.
    const qint64 anna =
        w.user(QStringLiteral("anna.nowak@zorvek.local"), QStringLiteral("Anna"), QStringLiteral("Nowak"),
               {{"pcompany", text("Zorvek Demo sp. z o.o.")}, {"pcity", text("Kraków")}});
    // Anna works in Jan's group: an accepted sub-account of his.
    w.add("zv_subkonta", demo, demo,
          {{"idu", demo},
           {"pnazwa", text("Anna Nowak")},
           {"pemail", text("anna.nowak@zorvek.local")},
           {"add_time", w.now() - 30 * day},
           {"accept_time", w.now() - 29 * day}});

    // The id is kept for the shop project and its client participant. Both also repeat the firm's
    // details as plain text, so a change here has to be made there too.
    const qint64 bakery = w.add("zv_kontakty", demo, demo,
                                {{"pfirma", text("Piekarnia „Złoty Kłos” s.c.")},
                                 {"pimie", text("Tomasz")},
                                 {"pnazwisko", text("Wiśniewski")},
                                 {"padres", text("ul. Długa 12")},
                                 {"pkodpocztowy", text("31-147")},
                                 {"pmiejscowosc", text("Kraków")},
                                 {"pkraj", text("Polska")},
                                 {"pnip", text("6792999441")},
                                 {"ptelefon1", text("+48 12 421 30 30")},
                                 {"pemail", text("biuro@zlotyklos.example.pl")},
                                 {"idu", demo}});
    // Written by Anna but in Jan's group: author and idu are hers, the group is his.
    const qint64 accountant = w.add("zv_kontakty", demo, anna,
                                    {{"pfirma", text("Biuro Rachunkowe „Bilans”")},
                                     {"pimie", text("Katarzyna")},
                                     {"pnazwisko", text("Zielińska")},
                                     {"padres", text("ul. Marszałkowska 84")},
                                     {"pkodpocztowy", text("00-514")},
                                     {"pmiejscowosc", text("Warszawa")},
                                     {"pkraj", text("Polska")},
                                     {"ptelefon1", text("+48 22 628 11 00")},
                                     {"pemail", text("k.zielinska@bilans.example.pl")},
                                     {"idu", anna}});
    w.add("zv_kontakty", demo, demo,
          {{"pfirma", text("Hurtownia Budmat")},
           {"pimie", text("Piotr")},
           {"pnazwisko", text("Kamiński")},
           {"pmiejscowosc", text("Poznań")},
           {"pkraj", text("Polska")},
           {"ptelefon1", text("+48 61 852 40 40")},
           {"idu", demo}});
    // The two colleagues: no company, so that the list names each of them, not their firm twice.
    w.add("zv_kontakty", demo, demo,
          {{"pimie", text("Anna")},
           {"pnazwisko", text("Nowak")},
           {"pemail", text("anna.nowak@zorvek.local")},
           {"ptelefon1", text("+48 501 234 567")},
           {"pmiejscowosc", text("Kraków")},
           {"pkraj", text("Polska")},
           {"idu", demo}});
    w.add("zv_kontakty", demo, anna,
          {{"pimie", text("Jan")},
           {"pnazwisko", text("Kowalski")},
           {"pemail", text("demo@zorvek.local")},
           {"ptelefon1", text("+48 12 345 67 89")},
           {"padres", text("ul. Floriańska 15")},
           {"pkodpocztowy", text("31-019")},
           {"pmiejscowosc", text("Kraków")},
           {"pkraj", text("Polska")},
           {"idu", anna}});
    w.add("zv_kontakty", demo, demo,
          {{"pimie", text("Marek")},
           {"pnazwisko", text("Lewandowski")},
           {"ptelefon1", text("+48 600 100 200")},
           {"pkraj", text("Polska")},
           {"pprywatny", qint64(1)},
           {"idu", demo}});

    // ppostep is a literal, not calculated: 43 is the rounded mean of the three tasks below, (100
    // + 30 + 0) / 3. The unfinished projects carry 1970-01-01 as pdata_end; the finished one
    // further down has a real date.
    const qint64 shop = w.add(
        "zv_projekty", demo, demo,
        {{"pnazwa", text("Sklep internetowy Piekarni „Złoty Kłos”")},
         {"popis", text("Sklep z zamówieniami na wypieki, odbiór osobisty i dostawa na terenie Krakowa.")},
         {"pstatus", qint64(1)},
         {"pdata_start", w.date(-30)},
         {"pdata_termin", w.date(45)},
         {"pdata_end", text("1970-01-01")},
         {"pkwota", 18500.0},
         {"ppostep", qint64(43)},
         {"ppriorytet", qint64(1)},
         {"xid", bakery},
         {"xfirma", text("Piekarnia „Złoty Kłos” s.c.")},
         {"ximie", text("Tomasz")},
         {"xnazwisko", text("Wiśniewski")},
         {"xadres", text("ul. Długa 12")},
         {"xkodpocztowy", text("31-147")},
         {"xmiejscowosc", text("Kraków")},
         {"xkraj", text("Polska")},
         {"xemail", text("biuro@zlotyklos.example.pl")}});
    // Done a day before its deadline. idu_autor holds display text in the "Name <e-mail>" form,
    // not an id, so it has to be kept in step with the accounts by hand.
    w.add("zv_zadania", demo, demo,
          {{"id_projekt", shop},
           {"pnazwa", text("Projekt graficzny sklepu")},
           {"pstatus", qint64(4)},
           {"pdata_termin", w.date(-5)},
           {"pdata_end", w.date(-6)},
           {"ppostep", qint64(100)},
           {"popis", text("Makiety stron: strona główna, koszyk, zamówienie.")},
           {"idu_autor", text("Jan Kowalski <demo@zorvek.local>")}});
    w.add("zv_zadania", demo, anna,
          {{"id_projekt", shop},
           {"pnazwa", text("Integracja z systemem płatności")},
           {"pstatus", qint64(1)},
           {"pdata_termin", w.date(14)},
           {"ppostep", qint64(30)},
           {"idu_autor", text("Anna Nowak <anna.nowak@zorvek.local>")}});
    w.add("zv_zadania", demo, demo,
          {{"id_projekt", shop},
           {"pnazwa", text("Testy i wdrożenie")},
           {"pstatus", qint64(0)},
           {"pdata_termin", w.date(40)},
           {"ppostep", qint64(0)},
           {"idu_autor", text("Jan Kowalski <demo@zorvek.local>")}});
    w.add("zv_uczestnicy", demo, demo,
          {{"id_projekt", shop},
           {"pnazwa", text("Anna Nowak")},
           {"pemail", text("anna.nowak@zorvek.local")},
           {"ptyp", qint64(1)},
           {"pstanowisko", text("koordynator")},
           {"ppdostepwww", qint64(1)},
           {"idu", demo}});
    // pid ties this participant to the bakery's contact row. Anna's row above has no such link.
    w.add("zv_uczestnicy", demo, demo,
          {{"id_projekt", shop},
           {"pnazwa", text("Tomasz Wiśniewski")},
           {"pemail", text("biuro@zlotyklos.example.pl")},
           {"ptelefon1", text("+48 12 421 30 30")},
           {"ptyp", qint64(2)},
           {"pstanowisko", text("zleceniodawca")},
           {"pid", bakery},
           {"idu", demo}});

    const qint64 books = w.add("zv_projekty", demo, anna,
                               {{"pnazwa", text("Migracja danych księgowych")},
                                {"popis", text("Przeniesienie dokumentów do nowego programu.")},
                                {"pstatus", qint64(0)},
                                {"pdata_start", w.date(7)},
                                {"pdata_termin", w.date(90)},
                                {"pdata_end", text("1970-01-01")},
                                {"pkwota", 4200.0},
                                {"ppostep", qint64(0)},
                                {"xid", accountant},
                                {"xfirma", text("Biuro Rachunkowe „Bilans”")},
                                {"ximie", text("Katarzyna")},
                                {"xnazwisko", text("Zielińska")},
                                {"xmiejscowosc", text("Warszawa")},
                                {"xkraj", text("Polska")},
                                {"xemail", text("k.zielinska@bilans.example.pl")}});
    w.add("zv_zadania", demo, anna,
          {{"id_projekt", books},
           {"pnazwa", text("Eksport kartotek kontrahentów")},
           {"pstatus", qint64(0)},
           {"pdata_termin", w.date(20)},
           {"ppostep", qint64(0)},
           {"idu_autor", text("Anna Nowak <anna.nowak@zorvek.local>")}});
    // Wholly in the past: finished 62 days ago, two days ahead of its deadline. Nothing refers to
    // it, so its id is dropped.
    w.add("zv_projekty", demo, demo,
          {{"pnazwa", text("Remont biura")},
           {"pstatus", qint64(4)},
           {"pdata_start", w.date(-120)},
           {"pdata_termin", w.date(-60)},
           {"pdata_end", w.date(-62)},
           {"pkwota", 12000.0},
           {"ppostep", qint64(100)},
           {"ppriorytet", qint64(-1)},
           {"xkraj", text("Polska")}});

    // Due two minutes after the data is created, while the other two entries have fixed hours
    // tomorrow.
    w.add("zv_kalendarz", demo, demo,
          {{"idu", demo},
           {"pdata", w.dateTime(120)},
           {"typ", qint64(3)},
           {"pstan", qint64(1)},
           {"pnazwa", text("Telefon do Piekarni „Złoty Kłos”")},
           {"popis", text("Potwierdzić termin prezentacji sklepu z panem Tomaszem.")}});
    w.add("zv_kalendarz", demo, demo,
          {{"idu", demo},
           {"pdata", w.at(1, 10)},
           {"typ", qint64(3)},
           {"pstan", qint64(1)},
           {"pnazwa", text("Spotkanie z księgową")},
           {"popis", text("Biuro Rachunkowe „Bilans”, ul. Marszałkowska 84.")}});
    w.add("zv_kalendarz", demo, anna,
          {{"idu", anna},
           {"pdata", w.at(1, 9)},
           {"typ", qint64(3)},
           {"pstan", qint64(1)},
           {"pnazwa", text("Przegląd zadań zespołu")},
           {"popis", text("")}});

    w.add("zv_notatki", demo, demo,
          {{"pnazwa", text("Pomysły na kampanię jesienną")},
           {"ptresc", text("1. Rabat na pierwsze zamówienie w sklepie.\r\n2. Konkurs na przepis na chleb.\r\n"
                           "3. Ulotki w kawiarniach na Kazimierzu.")}});
    // Repeats the company details from Jan's profile; 676-246-87-39 is his pnip with dashes.
    w.add("zv_notatki", demo, anna,
          {{"pnazwa", text("Dane do faktury")},
           {"ptresc",
            text("Zorvek Demo sp. z o.o.\r\nul. Floriańska 15, 31-019 Kraków\r\nNIP 676-246-87-39")}});

    // Anna's conversation with Jan about the shop; her last message is new to him, so his first
    // ping after logging in brings it as a notification. A message row's odb_time 0: not yet
    // handed over to its recipient (the earlier ones were, an hour ago).
    const QString janLabel = QStringLiteral("Jan Kowalski <demo@zorvek.local>");
    const QString annaLabel = QStringLiteral("Anna Nowak <anna.nowak@zorvek.local>");
    // Zero means that no message has been stored yet; after the first pass it holds that message's
    // id.
    qint64 thread = 0;
    // Sender, age in seconds, text. The oldest must stay first, because the first entry becomes
    // the head of the thread.
    const std::tuple<qint64, qint64, const char *> conversation[] = {
        {anna, 7200, "Cześć Janku, klient z piekarni prosi o zmianę kolorów na stronie sklepu."},
        {demo, 6600, "Dzięki, Aniu. Przygotuj proszę dwie propozycje do czwartku."},
        {anna, 600, "Propozycje są w załącznikach projektu. Która bardziej Ci się podoba?"},
    };
    for (const auto &[from, secondsAgo, body] : conversation) {
        const bool fromAnna = from == anna;
        // Sender and recipient swap with fromAnna, while the group stays Jan's. Messages older
        // than an hour count as handed over one hour ago, which is always after they were sent:
        // 7200 and 6600 seconds give now - 3600, 600 gives 0.
        const qint64 id = w.add("zv_wiadomosci", demo, from,
                                {{"typ", qint64(0)},
                                 {"idn", from},
                                 {"idn_name", fromAnna ? annaLabel : janLabel},
                                 {"ido", fromAnna ? demo : anna},
                                 {"ido_name", fromAnna ? janLabel : annaLabel},
                                 {"first_msg", thread},
                                 {"id_projekt", shop},
                                 {"ptemat", text("Sklep internetowy Piekarni „Złoty Kłos”")},
                                 {"body", text(body)},
                                 {"add_time", w.now() - secondsAgo},
                                 {"odb_time", secondsAgo > 3600 ? w.now() - 3600 : qint64(0)}});
        // The first message must name itself as its thread, but its id exists only after the
        // insert. It is stored with first_msg 0 and then updated; the later messages get the right
        // value at once.
        if (!thread) {
            thread = id;
            TRecords(*db).update(table("zv_wiadomosci"), id,
                                 {{table("zv_wiadomosci").columnIndex(QStringLiteral("first_msg")), id}});
        }
    }

    // The public holidays of this year, named in the organisation calendar.
    const int year = QDate::fromString(w.date(0), QStringLiteral("yyyy-MM-dd")).year();
    // Group, author and idu are 0, as these days belong to no account. The zeros in the format
    // string are not format letters, so toString copies them and each entry starts at midnight.
    for (const auto &[when, name] : polishHolidays(year))
        w.add("zv_kalendarz_org", 0, 0,
              {{"idu", qint64(0)},
               {"pdata", when.toString(QStringLiteral("yyyy-MM-dd 00:00:00"))},
               {"typ", qint64(1)},
               {"pnazwa", name}});
    transaction.commit();
    return true;
}

// Returns true only when it has added the stations. Calling it again is harmless, since the rows
// from the first call stop the second.
bool addDemoRadioStations(TStore &store) {
    TConnectionLease db = store.acquire();
    TTransaction transaction(store, *db, TTransaction::TKind::Write);
    TStatement stations = (*db).prepare("SELECT COUNT(*) FROM zv_radio", true);
    // One existing station of any kind is enough to leave the table as it is. The count is read
    // inside the write transaction, so the check and the inserts belong together.
    if (stations.next() && stations.int64(0) > 0)
        return false;
    TDemoWriter w(*db, localEpochNow());
    // Addresses without a host: the client takes them relative to its web address, this server.
    w.add("zv_radio", 0, 0, {{"nazwa", text("Zorvek FM (próbka)")}, {"url", text("/radio/zorvek-fm.wav")}});
    w.add("zv_radio", 0, 0,
          {{"nazwa", text("Zorvek Klasyka (próbka)")}, {"url", text("/radio/klasyka.wav")}});
    transaction.commit();
    return true;
}

} // namespace zorvek::service
