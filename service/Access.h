// Who sees what. A user sees his own records and those of the group he works in: his account and
// the accounts that accepted to be its sub-accounts (a sub-account works in its owner's group).
// Projects, with their tasks, participants and attachments, are also seen by every user whose
// e-mail is a participant's, once he proved the e-mail his (verified) or accepted an invitation
// to that project: naming an address must not hand a project to whoever registered it. The
// tasks and attachments that a commissioned project's contractor shows to the principal
// (pppokazzlec) are seen by whoever sees the principal's project. Contacts
// marked private are seen by their owner (idu) only; reminders by their user only, because the
// client alarms on every reminder it holds.
#pragma once

#include "service/Records.h"
#include "service/XmlResponse.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvek::service {

struct TUser {
    qint64 id = 0;
    QString email;
    QString displayName;         // "first name surname"
    qint64 group = 0;            // the owner of the group he works in (his own id when none)
    std::vector<qint64> members; // every user of that group, himself included
    qint64 activeProject = 0;    // the project of the last setactiveproject, 0 for none
    qint64 syncCursor = 0;       // the last change-log entry delivered to him
    bool emailVerified = false;  // participation in other groups' projects counts (see above)
    QString password;            // as sent with this request: the source of his own row's ppass
};

class TAccess {
public:
    explicit TAccess(TConnection &connection) : fDb(connection) {}

    std::optional<TUser> loadUser(qint64 userId);
    qint64 groupOf(qint64 userId, const QString &email);
    const std::vector<qint64> &membersOf(qint64 group);

    // An SQL condition on a table's store rows: those the user sees. It uses the named parameters
    // that bindUser() fills (:uid, :grp, :email, :verified, :members).
    static std::string visibleCondition(const TTableDef &table);
    static void bindUser(TStatement &statement, const TUser &user);
    // Both users see at least one common project.
    bool shareProject(const TUser &one, const TUser &other);
    bool isVisible(const TTableDef &table, qint64 rowId, const TUser &user);
    bool seesProject(qint64 projectId, const TUser &user) {
        return isVisible(table("zv_projekty"), projectId, user);
    }

    // Every user who sees the row in its present state.
    std::set<qint64> audience(const TTableDef &table, const TRow &row);
    std::set<qint64> projectAudience(qint64 projectId);
    // Users who see the project through participation (a participant with their e-mail, proved).
    std::set<qint64> participantUsers(qint64 projectId);

    // The row as this user receives it: per-user columns filled in (aktywny, his own ppass), other
    // users' FTP credentials left out, NULL columns omitted so the client keeps them empty.
    static TRowFields present(const TTableDef &table, const TRow &row, const TUser &user);

private:
    // Adds, for a task or attachment its contractor shows to the principal, who sees the principal's
    // project.
    std::set<qint64> withPrincipal(const TTableDef &table, const TRow &row, std::set<qint64> users);

    TConnection &fDb;
    std::map<qint64, std::vector<qint64>> fMembers; // group -> members, for this command
};

QString idListJson(const std::vector<qint64> &ids); // "[1,2,3]" for json_each()

} // namespace zorvek::service
