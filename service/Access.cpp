// Visibility rules, audiences and the per-user view of a row.
#include "service/Access.h"

#include "service/Passwords.h"

#include <QStringList>

#include <algorithm>

namespace zorvek::service {

namespace {

// The projects a user sees, with his parameters named by suffix (":grp" + suffix ...).
std::string projectsSeen(const std::string &suffix) {
    // Three routes lead to a project: the user's group owns it, a participant row carries his
    // e-mail and that e-mail is verified, or such a row exists and he accepted an invitation to
    // that same project. An acceptance alone opens nothing, because the participant row is
    // required in both of the last two. The column names are unqualified, so the text belongs
    // where owner_group and id mean those of zv_projekty. The outer brackets let callers join it
    // with AND. Suffix "2" gives :grp2, :email2, :verified2 and :uid2, so two users fit in one
    // statement.
    return "(owner_group = :grp" + suffix +
           " OR id IN (SELECT id_projekt FROM zv_uczestnicy WHERE pemail = :email" + suffix +
           " COLLATE NOCASE AND (:verified" + suffix + " <> 0" +
           " OR id_projekt IN (SELECT project_id FROM invitation_acceptances WHERE user_id = :uid" + suffix +
           "))))";
}

// Must stay above shownToPrincipal, which copies this text when it is built: namespace-scope
// strings in one source file are initialized in the order of their definitions.
const std::string visibleProjects = projectsSeen("");

// Rows of a commissioned project that its contractor shows to the principal (pppokazzlec): seen by
// whoever sees the principal's project it was commissioned from.
const std::string shownToPrincipal = "(pppokazzlec = 1 AND id_projekt IN (SELECT id FROM zv_projekty"
                                     " WHERE id_projektu_zl > 0 AND id_projektu_zl IN (SELECT id FROM"
                                     " zv_projekty WHERE " +
                                     visibleProjects + ")))";

// The group a user works in: the owner of the first linked account he accepted that is not his
// own, else his own. email and userId are SQL expressions.
std::string groupOfSql(const std::string &email, const std::string &userId) {
    // ORDER BY id makes "first" stable. If user 5 accepted row 4 (idu 9) and row 7 (idu 12), his
    // group is 9; if he accepted none, COALESCE falls through to 5. Both arguments are pasted in
    // as SQL text, so they must be column names or placeholders, not values.
    return "COALESCE((SELECT idu FROM zv_subkonta WHERE pemail = " + email +
           " COLLATE NOCASE AND accept_time > 0 AND idu <> " + userId + " ORDER BY id LIMIT 1), " + userId +
           ")";
}

// The names built here must match those in projectsSeen() letter for letter; a parameter added
// there has to be bound here as well.
void bindUserAs(TStatement &statement, const TUser &user, const std::string &suffix) {
    statement.bind((":uid" + suffix).c_str(), user.id);
    statement.bind((":grp" + suffix).c_str(), user.group);
    statement.bind((":email" + suffix).c_str(), user.email);
    statement.bind((":verified" + suffix).c_str(), qint64(user.emailVerified ? 1 : 0));
}

} // namespace

// An empty list gives "[]", from which json_each() yields no rows, so the condition using it
// matches nothing. The ids are integers and need no quoting.
QString idListJson(const std::vector<qint64> &ids) {
    QStringList parts;
    parts.reserve(qsizetype(ids.size()));
    for (const qint64 id : ids)
        parts.append(QString::number(id));
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Gives nullopt when no account has the id. The password is left empty, since the database holds
// only its hash; the caller has to fill it in before present() builds the user's own row.
std::optional<TUser> TAccess::loadUser(qint64 userId) {
    // His group in the same statement: on PostgreSQL a round trip less in every command.
    TStatement select = fDb.prepare("SELECT id, pemail, pname, psurname, active_project, sync_cursor,"
                                    " email_verified, " +
                                    groupOfSql("users.pemail", "users.id") + " FROM users WHERE id = ?");
    select.bind(1, userId);
    if (!select.next())
        return std::nullopt;
    TUser user;
    user.id = select.int64(0);
    user.email = select.text(1);
    // Trimming covers a missing half: an empty name with surname "Nowak" gives "Nowak", not "
    // Nowak". With both empty the result is empty, and commandLogin shows the e-mail instead.
    user.displayName = (select.text(2) + QLatin1Char(' ') + select.text(3)).trimmed();
    user.activeProject = select.int64(4);
    user.syncCursor = select.int64(5);
    user.emailVerified = select.int64(6) != 0;
    user.group = select.int64(7);
    user.members = membersOf(user.group);
    return user;
}

qint64 TAccess::groupOf(qint64 userId, const QString &email) {
    // The placeholders are numbered because groupOfSql() repeats the user's expression: ?2 stands
    // in the text twice but is bound once.
    TStatement select = fDb.prepare("SELECT " + groupOfSql("?1", "?2"));
    select.bind(1, email).bind(2, userId);
    return select.next() ? select.int64(0) : userId;
}

// The first answer for a group is kept for the life of this object, so a later change to
// zv_subkonta does not alter it. The returned reference stays valid while other groups are added,
// because a std::map does not move its elements.
const std::vector<qint64> &TAccess::membersOf(qint64 group) {
    if (const auto it = fMembers.find(group); it != fMembers.end())
        return it->second;
    // The candidates are gathered first and the inner block ends their statement before groupOf()
    // runs a query of its own for each of them.
    std::vector<std::pair<qint64, QString>> candidates;
    {
        TStatement select =
            fDb.prepare("SELECT u.id, u.pemail FROM zv_subkonta s JOIN users u ON u.pemail = s.pemail COLLATE NOCASE"
                        " WHERE s.idu = ? AND s.accept_time > 0 ORDER BY u.id");
        select.bind(1, group);
        while (select.next())
            candidates.emplace_back(select.int64(0), select.text(1));
    }
    // The owner goes in unconditionally and first, so a group without linked accounts still has
    // one member.
    std::vector<qint64> members{group};
    // With user 5 accepted by owners 9 and 12, in that order, membersOf(12) finds him as a
    // candidate, groupOf() answers 9, and he is left out; membersOf(9) keeps him. The id check
    // stops an owner linked to his own account from being listed twice.
    for (const auto &[id, email] : candidates) {
        // Someone accepted into two groups works in the first one only.
        if (id != group && groupOf(id, email) == group)
            members.push_back(id);
    }
    return fMembers.emplace(group, std::move(members)).first->second;
}

// This asks which rows a user sees; audience() asks which users see a row. The two state the same
// rules in opposite directions, so a rule changed here for a table must be changed there too, or
// users will be told of rows they cannot read, or not told of rows they can.
std::string TAccess::visibleCondition(const TTableDef &table) {
    const std::string name = table.name;
    // A group has a varying number of members, so they travel as one JSON parameter that
    // json_each() unfolds into rows.
    if (name == "zv_users")
        return "id IN (SELECT value FROM json_each(:members))";
    if (name == "zv_subkonta")
        return "(idu = :grp OR (pemail = :email COLLATE NOCASE AND accept_time > 0))";
    // A NULL pprywatny counts as not private. The group test applies to private contacts as well,
    // so an owner who moved to another group no longer sees those he left behind.
    if (name == "zv_kontakty")
        return "(owner_group = :grp AND (pprywatny IS NULL OR pprywatny = 0 OR idu = :uid))";
    if (name == "zv_projekty")
        return visibleProjects;
    if (name == "zv_zadania")
        return "(id_projekt IN (SELECT id FROM zv_projekty WHERE " + visibleProjects + ") OR " +
               shownToPrincipal + ")";
    if (name == "zv_uczestnicy")
        return "id_projekt IN (SELECT id FROM zv_projekty WHERE " + visibleProjects + ")";
    if (name == "zv_kalendarz")
        return "idu = :uid";
    if (name == "zv_notatki")
        return "owner_group = :grp";
    // An attachment can be reached through its project, through the principal's project or through
    // its note; any one is enough.
    if (name == "zv_zalaczniki")
        return "(id_projekt IN (SELECT id FROM zv_projekty WHERE " + visibleProjects + ") OR " +
               shownToPrincipal + " OR id_notatki IN (SELECT id FROM zv_notatki WHERE owner_group = :grp))";
    if (name == "zv_wiadomosci")
        return "(idn = :uid OR ido = :uid)";
    if (name == "zv_kalendarz_org" || name == "zv_radio")
        return "1 = 1";
    // A table without a rule above shows nothing. As a valid condition it can be joined with AND
    // like the rest, so callers need no special case.
    return "1 = 0";
}

// All five parameters are bound whichever condition is used, although some, such as "idu = :uid",
// contain only one of them.
void TAccess::bindUser(TStatement &statement, const TUser &user) {
    bindUserAs(statement, user, "");
    statement.bind(":members", idListJson(user.members));
}

// Both conditions test the same zv_projekty row, so a project that only one of the two sees does
// not count. The suffix keeps the second user's values from replacing the first's.
bool TAccess::shareProject(const TUser &one, const TUser &other) {
    TStatement select = fDb.prepare("SELECT 1 FROM zv_projekty WHERE " + projectsSeen("") + " AND " +
                                    projectsSeen("2") + " LIMIT 1");
    bindUserAs(select, one, "");
    bindUserAs(select, other, "2");
    return select.next();
}

// False means either that the row does not exist or that the user may not see it; the caller
// cannot tell which. The rule is chosen by table.name, while the rows are read from
// table.storeName.
bool TAccess::isVisible(const TTableDef &table, qint64 rowId, const TUser &user) {
    TStatement select = fDb.prepare(std::string("SELECT 1 FROM ") + table.storeName + " WHERE id = :id AND " +
                                    visibleCondition(table));
    select.bind(":id", rowId);
    bindUser(select, user);
    return select.next();
}

// The participant half of projectsSeen(), turned round to yield users. Participants without an
// account drop out in the join, and the set merges an address listed twice. The owning group is
// not included; projectAudience() adds it.
std::set<qint64> TAccess::participantUsers(qint64 projectId) {
    std::set<qint64> users;
    TStatement select = fDb.prepare(
        "SELECT u.id FROM zv_uczestnicy p JOIN users u ON u.pemail = p.pemail COLLATE NOCASE WHERE p.id_projekt = ?1"
        " AND (u.email_verified <> 0 OR EXISTS (SELECT 1 FROM invitation_acceptances a"
        " WHERE a.user_id = u.id AND a.project_id = ?1))");
    select.bind(1, projectId);
    while (select.next())
        users.insert(select.int64(0));
    return users;
}

std::set<qint64> TAccess::projectAudience(qint64 projectId) {
    std::set<qint64> users = participantUsers(projectId);
    TStatement select = fDb.prepare("SELECT owner_group FROM zv_projekty WHERE id = ?");
    select.bind(1, projectId);
    if (select.next()) {
        const auto &members = membersOf(select.int64(0));
        users.insert(members.begin(), members.end());
    }
    return users;
}

// Goes one step only. For a flagged task in project 20 whose id_projektu_zl is 7, the audience of
// project 7 is added, but if 7 was itself commissioned from another project, that one is not
// followed. shownToPrincipal stops at the same depth.
std::set<qint64> TAccess::withPrincipal(const TTableDef &t, const TRow &row, std::set<qint64> users) {
    if (row.intValue(t, "pppokazzlec") != 1)
        return users;
    TStatement select = fDb.prepare("SELECT id_projektu_zl FROM zv_projekty WHERE id = ?");
    select.bind(1, row.intValue(t, "id_projekt"));
    if (select.next() && select.int64(0) > 0) {
        const auto principal = projectAudience(select.int64(0));
        users.insert(principal.begin(), principal.end());
    }
    return users;
}

// The answer reflects the row and the database as they are now. A change can take the row away
// from someone, so a caller that has to notify him must ask before writing, as commandSetProfile
// does, and hand that set on with the change.
std::set<qint64> TAccess::audience(const TTableDef &t, const TRow &row) {
    const std::string name = t.name;
    auto groupMembers = [this](qint64 group) {
        const auto &members = membersOf(group);
        return std::set<qint64>(members.begin(), members.end());
    };
    // A users row is shown to the group its user works in, which is computed from the linked
    // accounts. A row whose account is gone has no audience.
    if (name == "zv_users") {
        TStatement select = fDb.prepare("SELECT pemail FROM users WHERE id = ?");
        select.bind(1, row.id);
        return select.next() ? groupMembers(groupOf(row.id, select.text(0))) : std::set<qint64>{};
    }
    if (name == "zv_subkonta") {
        std::set<qint64> users = groupMembers(row.intValue(t, "idu"));
        // The accepted user is added separately because he may work in another group: a second
        // account he accepted does not make him a member there, yet he still sees this link.
        if (row.intValue(t, "accept_time") > 0) {
            TStatement select = fDb.prepare("SELECT id FROM users WHERE pemail = ?");
            select.bind(1, row.textValue(t, "pemail"));
            if (select.next())
                users.insert(select.int64(0));
        }
        return users;
    }
    if (name == "zv_kontakty") {
        if (row.intValue(t, "pprywatny") == 0)
            return groupMembers(row.ownerGroup);
        // A private contact reaches its owner only while he belongs to the group that holds it;
        // otherwise the set is empty, which mirrors the group test in visibleCondition().
        const qint64 owner = row.intValue(t, "idu");
        const auto &members = membersOf(row.ownerGroup);
        return std::find(members.begin(), members.end(), owner) != members.end() ? std::set<qint64>{owner}
                                                                                 : std::set<qint64>{};
    }
    if (name == "zv_projekty")
        return projectAudience(row.id);
    if (name == "zv_zadania")
        return withPrincipal(t, row, projectAudience(row.intValue(t, "id_projekt")));
    if (name == "zv_uczestnicy")
        return projectAudience(row.intValue(t, "id_projekt"));
    if (name == "zv_kalendarz")
        return {row.intValue(t, "idu")};
    if (name == "zv_notatki")
        return groupMembers(row.ownerGroup);
    if (name == "zv_zalaczniki") {
        std::set<qint64> users = withPrincipal(t, row, projectAudience(row.intValue(t, "id_projekt")));
        if (const qint64 note = row.intValue(t, "id_notatki")) {
            TStatement select = fDb.prepare("SELECT owner_group FROM zv_notatki WHERE id = ?");
            select.bind(1, note);
            if (select.next()) {
                const auto &members = membersOf(select.int64(0));
                users.insert(members.begin(), members.end());
            }
        }
        return users;
    }
    // A message a user sends to himself yields one entry, since a set drops the duplicate.
    if (name == "zv_wiadomosci")
        return {row.intValue(t, "idn"), row.intValue(t, "ido")};
    // zv_kalendarz_org and zv_radio end up here: visibleCondition() shows them to everyone.
    std::set<qint64> everybody;
    TStatement select = fDb.prepare("SELECT id FROM users");
    while (select.next())
        everybody.insert(select.int64(0));
    return everybody;
}

// row.values runs parallel to table.columns, so one index serves both. The id is not among the
// columns and is put in front, hence the extra place reserved. The last member of each field is
// true for text and false for numbers.
TRowFields TAccess::present(const TTableDef &table, const TRow &row, const TUser &user) {
    TRowFields fields;
    fields.reserve(table.columns.size() + 1);
    fields.push_back({"id", QString::number(row.id), false});
    const bool usersTable = std::string(table.name) == "zv_users";
    const bool ownRow = usersTable && row.id == user.id;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const TColumnDef &column = table.columns[i];
        const std::string name = column.name;
        // Computed for this user; the stored value is not read. With activeProject 7, row 7 gets
        // "1" and row 8 gets "0".
        if (name == "aktywny") {
            fields.push_back({column.name,
                              row.id == user.activeProject ? QStringLiteral("1") : QStringLiteral("0"),
                              false});
            continue;
        }
        // The digest can only come from the password sent with the request, because the database
        // keeps a different hash. After a password change user.password must already hold the new
        // one, as commandSetProfile arranges.
        if (name == "ppass") {
            fields.push_back({column.name, ownRow ? md5Hex(user.password) : QString(), true});
            continue;
        }
        if (name == "odb_time") {
            // The store keeps when the recipient's client got the message; the client keeps its own
            // odb_time. Only a message not yet delivered to its recipient carries 0, which makes his
            // client take it in as new: once, not at every later change of the row.
            if (row.intValue(table, "ido") == user.id && valueToInt(row.values[i]) == 0)
                fields.push_back({column.name, QStringLiteral("0"), false});
            continue;
        }
        // Sent as empty text and not skipped like a NULL, so the field is present but reveals
        // nothing of what is stored.
        if (usersTable && !ownRow && (name == "p_ftp_login" || name == "p_ftp_pass")) {
            fields.push_back({column.name, QString(), true});
            continue;
        }
        const TValue &value = row.values[i];
        if (isNull(value))
            continue;
        const bool number = column.type == TColumnType::Int || column.type == TColumnType::Double;
        fields.push_back({column.name, formatValue(value), !number});
    }
    return fields;
}

} // namespace zorvek::service
