// The column lists of the client's local tables, exactly as the client reads them. A column added
// here also needs a schema migration (Schema.cpp checks at start that the store has every column).
#include "service/ClientTables.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace zorvek::service {

namespace {

using T = TColumnType;

// The four fields are name, type, size and stored. An entry's position is the index that
// columnIndex returns and that applyChanges uses in TRow::values, so a column inserted in the
// middle shifts the later ones. ppass holds index 1 although it is not stored.
constexpr TColumnDef usersColumns[] = {
    {"pemail", T::Varchar, 250, true},
    {"ppass", T::Varchar, 32, false},
    {"pname", T::Varchar, 100, true},
    {"psurname", T::Varchar, 100, true},
    {"pcompany", T::Varchar, 250, true},
    {"paddress", T::Varchar, 250, true},
    {"ppostcode", T::Varchar, 20, true},
    {"pcity", T::Varchar, 100, true},
    {"pcountry", T::Varchar, 100, true},
    {"pnip", T::Varchar, 30, true},
    {"pphone", T::Varchar, 50, true},
    {"p_ftp", T::Int, 0, true},
    {"p_ftp_address", T::Varchar, 250, true},
    {"p_ftp_port", T::Int, 0, true},
    {"p_ftp_login", T::Varchar, 100, true},
    {"p_ftp_pass", T::Varchar, 100, true},
    {"p_ftp_dir", T::Varchar, 250, true},
    {"p_ftp_passiv", T::Int, 0, true},
    {"add_time", T::Int, 0, true},
    {"p_waznosc", T::Int, 0, true},
    {"p_zalaczniki", T::Int, 0, true},
    {"p_subkont", T::Int, 0, true},
    {"p_konto", T::Int, 0, true},
};

// Column names are unique only within one table: pemail is index 2 here, index 0 in zv_users and
// index 15 in zv_kontakty. An index found through one TTableDef must not be used with another.
constexpr TColumnDef subaccountColumns[] = {
    {"idu", T::Int, 0, true},      {"pnazwa", T::Varchar, 250, true}, {"pemail", T::Varchar, 250, true},
    {"add_time", T::Int, 0, true}, {"accept_time", T::Int, 0, true},
};

// The first 17 columns, pfirma to pbank, match partyColumns one for one in order, type and size,
// with p in place of x. Keep the sizes in step: a contact value that fits here then also fits when
// it is copied into a project or a task.
constexpr TColumnDef contactColumns[] = {
    {"pfirma", T::Varchar, 250, true},
    {"pimie", T::Varchar, 100, true},
    {"pnazwisko", T::Varchar, 100, true},
    {"padres", T::Varchar, 250, true},
    {"pkodpocztowy", T::Varchar, 20, true},
    {"pmiejscowosc", T::Varchar, 100, true},
    {"pkraj", T::Varchar, 100, true},
    {"pnip", T::Varchar, 30, true},
    {"pregon", T::Varchar, 30, true},
    {"ppesel", T::Varchar, 30, true},
    {"ptelefon1", T::Varchar, 50, true},
    {"ptelefon2", T::Varchar, 50, true},
    {"pfax", T::Varchar, 50, true},
    {"pgg", T::Varchar, 50, true},
    {"pskype", T::Varchar, 100, true},
    {"pemail", T::Varchar, 250, true},
    {"pbank", T::Varchar, 50, true},
    {"pprywatny", T::Int, 0, true},
    {"idu", T::Int, 0, true},
};

// Joins column lists at compile time.
template <size_t... N>
constexpr auto join(const std::array<TColumnDef, N> &...parts) {
    // The size is the sum of the parts' lengths, for projectColumns 13 + 17 + 1 = 31. Each N is
    // deduced from a std::array, which is why the callers wrap their lists in std::to_array, and
    // at least one part is needed for the sum to compile.
    std::array<TColumnDef, (N + ...)> joined{};
    // The comma fold below runs from left to right, so the parts keep the order of the arguments.
    // For projectColumns the copies start at 0, 13 and 30, and the last step leaves 31.
    size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), joined.begin() + at), at += N), ...);
    return joined;
}

// The principal's or contractor's contact data copied into a project or a task.
constexpr auto partyColumns = std::to_array<TColumnDef>({
    {"xfirma", T::Varchar, 250, true},
    {"ximie", T::Varchar, 100, true},
    {"xnazwisko", T::Varchar, 100, true},
    {"xadres", T::Varchar, 250, true},
    {"xkodpocztowy", T::Varchar, 20, true},
    {"xmiejscowosc", T::Varchar, 100, true},
    {"xkraj", T::Varchar, 100, true},
    {"xnip", T::Varchar, 30, true},
    {"xregon", T::Varchar, 30, true},
    {"xpesel", T::Varchar, 30, true},
    {"xtelefon1", T::Varchar, 50, true},
    {"xtelefon2", T::Varchar, 50, true},
    {"xfax", T::Varchar, 50, true},
    {"xgg", T::Varchar, 50, true},
    {"xskype", T::Varchar, 100, true},
    {"xemail", T::Varchar, 250, true},
    {"xbank", T::Varchar, 50, true},
});

// The indexes are 0 to 12 for the project's own columns, 13 to 29 for the copied contact data and
// 30 for puwagi. aktywny, index 9, is not stored but still takes its place in the row's values.
constexpr auto projectColumns = join(std::to_array<TColumnDef>({
                                         {"pnazwa", T::Varchar, 250, true},
                                         {"popis", T::Text, 0, true},
                                         {"pstatus", T::Int, 0, true},
                                         {"pdata_start", T::Date, 0, true},
                                         {"pdata_termin", T::Date, 0, true},
                                         {"pdata_end", T::Date, 0, true},
                                         {"pkwota", T::Double, 0, true},
                                         {"ppostep", T::Int, 0, true},
                                         {"ppriorytet", T::Int, 0, true},
                                         {"aktywny", T::Int, 0, false},
                                         {"id_zadania", T::Int, 0, true},
                                         {"id_projektu_zl", T::Int, 0, true},
                                         {"xid", T::Int, 0, true},
                                     }),
                                     partyColumns, std::to_array<TColumnDef>({{"puwagi", T::Text, 0, true}}));

// The contact data starts at index 9 here, not at 13 as in a project, so a copy between the two
// has to go by column name. idu_autor is a varchar, unlike the integer idu columns of other
// tables.
constexpr auto taskColumns = join(std::to_array<TColumnDef>({
                                      {"id_projekt", T::Int, 0, true},
                                      {"pnazwa", T::Varchar, 250, true},
                                      {"popis", T::Text, 0, true},
                                      {"pstatus", T::Int, 0, true},
                                      {"pdata_termin", T::Date, 0, true},
                                      {"pdata_end", T::Date, 0, true},
                                      {"ppostep", T::Int, 0, true},
                                      {"id_projekt_rel", T::Int, 0, true},
                                      {"xid", T::Int, 0, true},
                                  }),
                                  partyColumns,
                                  std::to_array<TColumnDef>({
                                      {"pppokazzlec", T::Int, 0, true},
                                      {"idu_autor", T::Varchar, 250, true},
                                  }));

// Names are compared letter by letter, so the differing runs of p (ptyp, ppdostepwww, pppokazpodw)
// have to stay exactly as they are.
constexpr TColumnDef participantColumns[] = {
    {"id_projekt", T::Int, 0, true},
    {"pnazwa", T::Varchar, 250, true},
    {"ptelefon1", T::Varchar, 50, true},
    {"ptelefon2", T::Varchar, 50, true},
    {"pfax", T::Varchar, 50, true},
    {"pemail", T::Varchar, 250, true},
    {"pskype", T::Varchar, 100, true},
    {"pgg", T::Varchar, 50, true},
    {"ptyp", T::Int, 0, true},
    {"pstanowisko", T::Varchar, 100, true},
    {"ppdostepwww", T::Int, 0, true},
    {"pppokazpodw", T::Int, 0, true},
    {"pppokazwart", T::Int, 0, true},
    {"pid", T::Int, 0, true},
    {"idu", T::Int, 0, true},
};

// pdata carries a time of day (DateTime), while the dates of projects and tasks are plain Date
// columns.
constexpr TColumnDef calendarColumns[] = {
    {"idu", T::Int, 0, true},   {"pdata", T::DateTime, 0, true},   {"typ", T::Int, 0, true},
    {"pstan", T::Int, 0, true}, {"pnazwa", T::Varchar, 250, true}, {"popis", T::Text, 0, true},
};

// The same first five columns as calendarColumns, in the same order, but without popis:
// columnIndex("popis") gives 5 for zv_kalendarz and -1 here.
constexpr TColumnDef orgCalendarColumns[] = {
    {"idu", T::Int, 0, true},   {"pdata", T::DateTime, 0, true},   {"typ", T::Int, 0, true},
    {"pstan", T::Int, 0, true}, {"pnazwa", T::Varchar, 250, true},
};

// As in the other lists, neither the row id nor the owner is a column. The owner travels in
// TRow::ownerGroup and TRow::authorId, beside the values.
constexpr TColumnDef noteColumns[] = {
    {"pnazwa", T::Varchar, 250, true},
    {"ptresc", T::Text, 0, true},
};

// pppokazzlec is also a task column, but at index 26 there and at index 5 here.
constexpr TColumnDef attachmentColumns[] = {
    {"id_projekt", T::Int, 0, true},   {"id_notatki", T::Int, 0, true}, {"idu", T::Int, 0, true},
    {"pnazwa", T::Varchar, 250, true}, {"puwagi", T::Text, 0, true},    {"pppokazzlec", T::Int, 0, true},
    {"pwielkosc", T::Int, 0, true},    {"mod_time", T::Int, 0, true},   {"ptype", T::Varchar, 10, true},
    {"ppath", T::Varchar, 250, true},  {"md5", T::Varchar, 64, true},   {"pfile", T::Varchar, 250, true},
};

// An odb_time of 0 marks a message its recipient has not received yet; the change log relies on
// this when it hands messages over as new.
constexpr TColumnDef messageColumns[] = {
    {"typ", T::Int, 0, true},
    {"idn", T::Int, 0, true},
    {"idn_name", T::Varchar, 250, true},
    {"ido", T::Int, 0, true},
    {"ido_name", T::Varchar, 250, true},
    {"first_msg", T::Int, 0, true},
    {"id_projekt", T::Int, 0, true},
    {"id_projekt_rel", T::Int, 0, true},
    {"id_projekt_rel_zd", T::Int, 0, true},
    {"ptemat", T::Varchar, 250, true},
    {"body", T::Text, 0, true},
    {"add_time", T::Int, 0, true},
    {"odb_time", T::Int, 0, true},
    {"deln", T::Int, 0, true},
    {"delo", T::Int, 0, true},
    {"sparam1", T::Varchar, 250, true},
};

// Client-side only: never stored, never imported. popis is text because the client builds
// descriptions longer than a varchar's default size.
constexpr TColumnDef notificationColumns[] = {
    {"add_time", T::Int, 0, false}, {"idu", T::Int, 0, false},  {"pnazwa", T::Varchar, 250, false},
    {"popis", T::Text, 0, false},   {"ptyp", T::Int, 0, false}, {"param1", T::Int, 0, false},
    {"param2", T::Int, 0, false},
};

// The size 0 of url does not mean a limit of zero characters: only varchar columns have a length.
constexpr TColumnDef radioColumns[] = {
    {"nazwa", T::Varchar, 100, true},
    {"url", T::Text, 0, true},
};

// The last number of each entry is written by hand and must equal its position, so an entry put in
// the middle means renumbering those after it. The column spans only point to the arrays above,
// which live as long as the program. Other code keeps the address of an entry as the table's
// identity (TPendingChanges uses it as a map key), so a copy of a TTableDef would count as another
// table.
const std::array<TTableDef, 13> tables = {{
    {"zv_users", "users", usersColumns, false, true, 0},
    {"zv_subkonta", "zv_subkonta", subaccountColumns, true, true, 1},
    {"zv_kontakty", "zv_kontakty", contactColumns, true, true, 2},
    {"zv_projekty", "zv_projekty", projectColumns, true, true, 3},
    {"zv_zadania", "zv_zadania", taskColumns, true, true, 4},
    {"zv_uczestnicy", "zv_uczestnicy", participantColumns, true, true, 5},
    {"zv_kalendarz", "zv_kalendarz", calendarColumns, true, true, 6},
    {"zv_kalendarz_org", "zv_kalendarz_org", orgCalendarColumns, false, true, 7},
    {"zv_notatki", "zv_notatki", noteColumns, true, true, 8},
    {"zv_zalaczniki", "zv_zalaczniki", attachmentColumns, true, true, 9},
    {"zv_wiadomosci", "zv_wiadomosci", messageColumns, true, true, 10},
    {"zv_powiadomienia", "", notificationColumns, false, false, 11},
    {"zv_radio", "zv_radio", radioColumns, false, true, 12},
}};

} // namespace

// A linear, case-sensitive search in declaration order: for zv_users "pname" gives 2 and "PNAME"
// gives -1.
int TTableDef::columnIndex(const QString &name) const {
    for (size_t i = 0; i < columns.size(); ++i) {
        if (name == QLatin1String(columns[i].name))
            return int(i);
    }
    return -1;
}

// The same lookup as columnIndex, but a missing column becomes nullptr. The pointer leads into the
// static column list, so it stays valid and is not the caller's to free.
const TColumnDef *TTableDef::column(const QString &name) const {
    const int i = columnIndex(name);
    // The sign is tested before the cast, because -1 as a size_t would be the largest index there
    // is.
    return i < 0 ? nullptr : &columns[size_t(i)];
}

// A view of the static array, not a copy: the addresses of its elements are the same ones
// findTable and table return.
std::span<const TTableDef> allTables() {
    return tables;
}

// Compares the client's name, not storeName: "zv_users" is found, "users" gives nullptr.
const TTableDef *findTable(const QString &name) {
    // The loop variable has to be a reference, since its address is returned; the address of a
    // copy would dangle.
    for (const TTableDef &t : tables) {
        if (name == QLatin1String(t.name))
            return &t;
    }
    return nullptr;
}

// For names written in the code, where a miss is a programming error: it throws instead of
// returning nullptr, so callers can use the reference without a test. Names from a request go
// through findTable.
const TTableDef &table(const char *name) {
    const TTableDef *t = findTable(QLatin1String(name));
    if (!t)
        throw std::logic_error(std::string("unknown client table ") + name);
    return *t;
}

QString columnTypeName(TColumnType type) {
    // There is no default branch, so a compiler that checks switches over enums can warn when a
    // new TColumnType has no name here.
    switch (type) {
    case TColumnType::Int:
        return QStringLiteral("int");
    case TColumnType::Double:
        return QStringLiteral("double");
    case TColumnType::Varchar:
        return QStringLiteral("varchar");
    case TColumnType::Text:
        return QStringLiteral("text");
    case TColumnType::Date:
        return QStringLiteral("date");
    case TColumnType::DateTime:
        return QStringLiteral("datetime");
    }
    // Reached only when type holds a value outside the enumerators.
    return QStringLiteral("text");
}

} // namespace zorvek::service
