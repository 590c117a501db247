// Projects with their tasks and participants, invitations to projects, and the project being
// worked on. A project belongs to its group, which alone may change or delete it, its participants
// and its tasks, move tasks in or out and invite; a user who sees it as one of its participants
// works on its tasks and may leave it.
#include "service/Accounts.h"
#include "service/Commands.h"

namespace zorvek::service {

namespace {

const std::initializer_list<const char *> projectColumns = {
    "pnazwa", "pdata_start", "pdata_termin", "pdata_end", "pstatus", "popis",
    "pkwota", "ppostep",     "ppriorytet",   "xid",       "puwagi",
};

const std::initializer_list<const char *> taskColumns = {
    "pnazwa", "pdata_termin", "pdata_end", "pstatus", "ppostep", "popis", "xid", "pppokazzlec",
};

// The principal's (project) or contractor's (task) contact data.
const std::initializer_list<const char *> partyColumns = {
    "xfirma", "ximie",     "xnazwisko", "xadres", "xkodpocztowy", "xmiejscowosc", "xkraj",  "xnip",  "xregon",
    "xpesel", "xtelefon1", "xtelefon2", "xfax",   "xgg",          "xskype",       "xemail", "xbank",
};

TChanges editorChanges(const TTableDef &t, const TParams &params,
                       std::initializer_list<const char *> columns) {
    TChanges changes = changesFromParams(t, params, columns);
    TChanges party = changesFromParams(t, params, partyColumns);
    changes.insert(changes.end(), party.begin(), party.end());
    return changes;
}

const std::initializer_list<const char *> participantColumns = {
    "pnazwa", "ptelefon1",   "ptelefon2",   "pfax",        "pemail",      "pskype", "pgg",
    "ptyp",   "pstanowisko", "ppdostepwww", "pppokazpodw", "pppokazwart", "pid",
};

const char *const childTables[] = {"zv_zadania", "zv_uczestnicy", "zv_zalaczniki"};

std::vector<qint64> childIds(TConnection &db, const TTableDef &t, qint64 projectId) {
    std::vector<qint64> ids;
    TStatement select = db.prepare(std::string("SELECT id FROM ") + t.storeName + " WHERE id_projekt = ?");
    select.bind(1, projectId);
    while (select.next())
        ids.push_back(select.int64(0));
    return ids;
}

// The project, -301 when it does not exist, -300 when the user may not see it.
TRow visibleProject(TCommandContext &ctx, qint64 projectId) {
    const TTableDef &projects = table("zv_projekty");
    TRow project = requireRow(ctx, projects, projectId);
    if (!ctx.access.seesProject(projectId, ctx.me()))
        throw TCommandError(result::noRight);
    return project;
}

// The project of a new task or participant: -306 without one.
qint64 requiredProjectId(TCommandContext &ctx, const QString &what) {
    const qint64 id = parseInteger(ctx.params.value(QStringLiteral("projectid"))).value_or(0);
    if (id <= 0)
        throw TCommandError(result::formInvalid, what);
    return id;
}

// Users who started or stopped being participants see the whole project appear or vanish.
void announceParticipants(TCommandContext &ctx, qint64 projectId,
                          const std::set<qint64> &participantsBefore) {
    const std::set<qint64> after = ctx.access.participantUsers(projectId);
    std::set<qint64> changed;
    std::set_symmetric_difference(participantsBefore.begin(), participantsBefore.end(), after.begin(),
                                  after.end(), std::inserter(changed, changed.begin()));
    if (!changed.empty())
        announceProject(ctx.db, ctx.changeLog, projectId, changed, ctx.me().id, ctx.now);
}

// The project, when the user may change it (his group's): -301 or -300 otherwise.
TRow changeableProject(TCommandContext &ctx, qint64 projectId) {
    TRow project = visibleProject(ctx, projectId);
    if (project.ownerGroup != ctx.me().group)
        throw TCommandError(result::noRight);
    return project;
}

// Removes a participant and hands the project to, or takes it from, those it concerns.
void removeParticipant(TCommandContext &ctx, const TRow &row) {
    const TTableDef &t = table("zv_uczestnicy");
    const qint64 projectId = row.intValue(t, "id_projekt");
    const auto before = ctx.access.audience(t, row);
    const auto participantsBefore = ctx.access.participantUsers(projectId);
    TRecords(ctx.db).remove(t, row.id);
    ctx.recordChange(t, row.id, before);
    announceParticipants(ctx, projectId, participantsBefore);
}

// A user leaves a project of another group that he sees as its participant: his participant rows
// and his acceptance of an invitation go, so the project vanishes from his lists.
int leaveProject(TCommandContext &ctx, qint64 projectId) {
    const TTableDef &t = table("zv_uczestnicy");
    const auto own = TRecords(ctx.db).select(t, "id_projekt = :project AND pemail = :email COLLATE NOCASE",
                                             [&](TStatement &s) {
                                                 s.bind(":project", projectId);
                                                 s.bind(":email", ctx.me().email);
                                             });
    // Who saw what, taken while he still sees it all: his own copy loses the rows too.
    const auto participantsBefore = ctx.access.participantUsers(projectId);
    std::vector<std::set<qint64>> audiences;
    for (const TRow &row : own)
        audiences.push_back(ctx.access.audience(t, row));
    ctx.db.prepare("DELETE FROM invitation_acceptances WHERE user_id = ? AND project_id = ?")
        .bind(1, ctx.me().id)
        .bind(2, projectId)
        .run();
    for (size_t i = 0; i < own.size(); ++i) {
        TRecords(ctx.db).remove(t, own[i].id);
        ctx.recordChange(t, own[i].id, audiences[i]);
    }
    announceParticipants(ctx, projectId, participantsBefore);
    return result::success;
}

// Sends an invitation to the project: a message of the given kind to the account of xemail.
int invite(TCommandContext &ctx, int kind, const TRow &project, qint64 taskId) {
    const QString email = ctx.params.value(QStringLiteral("xemail"));
    const auto invitee = userIdByEmail(ctx.db, email);
    if (email.isEmpty() || !invitee)
        throw TCommandError(result::formInvalid,
                            QStringLiteral("Adres e-mail %1 nie należy do żadnego użytkownika.").arg(email));
    if (*invitee == ctx.me().id)
        throw TCommandError(result::formInvalid, QStringLiteral("Nie można zaprosić samego siebie."));
    const auto user = ctx.access.loadUser(*invitee);
    const QString projectName = project.textValue(table("zv_projekty"), "pnazwa");
    TMessageDraft draft;
    draft.kind = kind;
    draft.subject = QStringLiteral("Zaproszenie do projektu");
    draft.body = QStringLiteral("Zapraszam do projektu „%1”.").arg(projectName);
    draft.project = project.id;
    draft.relatedTask = taskId;
    draft.param = projectName;
    storeMessage(ctx, *user, draft);
    QString text = QStringLiteral("Zaproszenie do projektu „%1” zostało wysłane do użytkownika %2.")
                       .arg(projectName, user->displayName.isEmpty() ? user->email : user->displayName);
    if (!user->emailVerified)
        text += QStringLiteral(" Uwaga: ten użytkownik nie potwierdził jeszcze swojego adresu e-mail.");
    ctx.response.setResultValue(text);
    ctx.response.setResultsText(text);
    return result::success;
}

// The rows of a project that its contractor shows to the principal, with who sees each now.
std::vector<std::pair<const TTableDef *, TRow>> shownRows(TCommandContext &ctx, qint64 projectId) {
    std::vector<std::pair<const TTableDef *, TRow>> rows;
    for (const char *name : {"zv_zadania", "zv_zalaczniki"}) {
        const TTableDef &t = table(name);
        for (TRow &row : TRecords(ctx.db).select(t, "id_projekt = :project AND pppokazzlec = 1",
                                                 [&](TStatement &s) { s.bind(":project", projectId); }))
            rows.emplace_back(&t, std::move(row));
    }
    return rows;
}

// Changes link columns of a row (possibly the other side's), recording the change for those who
// saw the row before and see it now; a project's shown rows follow its link to the principal.
void updateLinked(TCommandContext &ctx, const TTableDef &t, const TRow &row, const TChanges &changes) {
    const bool project = std::string(t.name) == "zv_projekty";
    const auto shown = project ? shownRows(ctx, row.id) : std::vector<std::pair<const TTableDef *, TRow>>{};
    std::vector<std::set<qint64>> shownBefore;
    for (const auto &[childTable, child] : shown)
        shownBefore.push_back(ctx.access.audience(*childTable, child));
    const auto before = ctx.access.audience(t, row);
    TRecords(ctx.db).update(t, row.id, changes);
    ctx.recordChange(t, row.id, before);
    for (size_t i = 0; i < shown.size(); ++i)
        ctx.recordChange(*shown[i].first, shown[i].second.id, shownBefore[i]);
}

// A commissioned task that goes: its contractor's project is no longer commissioned.
void dropTaskLink(TCommandContext &ctx, const TRow &task) {
    const TTableDef &projects = table("zv_projekty");
    const TTableDef &tasks = table("zv_zadania");
    const auto contractors = TRecords(ctx.db).read(projects, task.intValue(tasks, "id_projekt_rel"));
    if (contractors && contractors->intValue(projects, "id_zadania") == task.id)
        updateLinked(ctx, projects, *contractors,
                     {{projects.columnIndex(QStringLiteral("id_zadania")), qint64(0)},
                      {projects.columnIndex(QStringLiteral("id_projektu_zl")), qint64(0)}});
}

// A contractor's project that goes: the principal's tasks commissioned to it are no longer.
void dropProjectLinks(TCommandContext &ctx, qint64 projectId) {
    const TTableDef &tasks = table("zv_zadania");
    for (const TRow &task : TRecords(ctx.db).select(tasks, "id_projekt_rel = :project",
                                                    [&](TStatement &s) { s.bind(":project", projectId); }))
        updateLinked(ctx, tasks, task, {{tasks.columnIndex(QStringLiteral("id_projekt_rel")), qint64(0)}});
}

// The principal's contact data of a project, or the contractor's of a task: the user's own.
void setParty(TRow &row, const TTableDef &t, const TUser &party, TConnection &db) {
    const TTableDef &users = table("zv_users");
    const auto account = TRecords(db).read(users, party.id);
    if (!account)
        return;
    const std::pair<const char *, const char *> copied[] = {
        {"xfirma", "pcompany"},        {"ximie", "pname"},
        {"xnazwisko", "psurname"},     {"xadres", "paddress"},
        {"xkodpocztowy", "ppostcode"}, {"xmiejscowosc", "pcity"},
        {"xkraj", "pcountry"},         {"xnip", "pnip"},
        {"xtelefon1", "pphone"},
    };
    for (const auto &[column, source] : copied) {
        if (users.columnIndex(QLatin1String(source)) >= 0)
            row.set(t, column,
                    cutToSize(account->textValue(users, source), t.column(QLatin1String(column))->size));
    }
    row.set(t, "xemail", party.email);
}

// A new row owned by the user's group, recorded for those who see it.
qint64 insertRecorded(TCommandContext &ctx, const TTableDef &t, TRow fresh) {
    fresh.ownerGroup = ctx.me().group;
    fresh.authorId = ctx.me().id;
    const qint64 id = TRecords(ctx.db).insert(t, fresh);
    ctx.recordChange(t, id, {});
    return id;
}

// An accepted invitation commissions work between two projects. Kind 1 (from the principal's task):
// the contractor gets a project of his own commissioned from that task. Kind 2 (from the
// contractor's project): the principal gets a project with a task commissioned to it. Either way
// the task's id_projekt_rel names the contractor's project, whose id_zadania and id_projektu_zl
// name the task and the principal's project. A task or project already linked stays as it is.
void linkCommission(TCommandContext &ctx, int kind, const TRow &message, const TRow &invitedTo,
                    const TUser &inviter) {
    const TTableDef &projects = table("zv_projekty");
    const TTableDef &tasks = table("zv_zadania");
    const TTableDef &messagesTable = table("zv_wiadomosci");
    TRecords records(ctx.db);
    auto linkedProject = [&](qint64 id) { return id > 0 && records.read(projects, id).has_value(); };
    if (kind == 1) {
        const auto task = records.read(tasks, message.intValue(messagesTable, "id_projekt_rel_zd"));
        if (!task || task->intValue(tasks, "id_projekt") != invitedTo.id ||
            linkedProject(task->intValue(tasks, "id_projekt_rel")))
            return;
        TRow fresh = TRecords::blankRow(projects);
        fresh.set(projects, "pnazwa", task->textValue(tasks, "pnazwa"));
        fresh.set(projects, "popis", task->textValue(tasks, "popis"));
        fresh.set(projects, "pdata_start", formatLocalDate(ctx.now));
        fresh.set(projects, "pdata_termin", task->value(tasks, "pdata_termin"));
        fresh.set(projects, "id_zadania", task->id);
        fresh.set(projects, "id_projektu_zl", invitedTo.id);
        setParty(fresh, projects, inviter, ctx.db);
        const qint64 own = insertRecorded(ctx, projects, std::move(fresh));
        updateLinked(ctx, tasks, *task, {{tasks.columnIndex(QStringLiteral("id_projekt_rel")), own}});
        return;
    }
    if (invitedTo.intValue(projects, "id_zadania") > 0 &&
        records.read(tasks, invitedTo.intValue(projects, "id_zadania")))
        return;
    TRow project = TRecords::blankRow(projects);
    project.set(projects, "pnazwa", invitedTo.textValue(projects, "pnazwa"));
    project.set(projects, "pdata_start", formatLocalDate(ctx.now));
    project.set(projects, "pdata_termin", invitedTo.value(projects, "pdata_termin"));
    const qint64 own = insertRecorded(ctx, projects, std::move(project));
    TRow task = TRecords::blankRow(tasks);
    task.set(tasks, "id_projekt", own);
    task.set(tasks, "pnazwa", invitedTo.textValue(projects, "pnazwa"));
    task.set(tasks, "popis", invitedTo.textValue(projects, "popis"));
    task.set(tasks, "pdata_termin", invitedTo.value(projects, "pdata_termin"));
    task.set(tasks, "ppostep", invitedTo.value(projects, "ppostep"));
    task.set(tasks, "id_projekt_rel", invitedTo.id);
    task.set(tasks, "idu_autor", userLabel(ctx.me()));
    setParty(task, tasks, inviter, ctx.db);
    const qint64 taskId = insertRecorded(ctx, tasks, std::move(task));
    updateLinked(ctx, projects, invitedTo,
                 {{projects.columnIndex(QStringLiteral("id_zadania")), taskId},
                  {projects.columnIndex(QStringLiteral("id_projektu_zl")), own}});
}

// Accepts the invitation message pidw of one of the kinds: the user becomes a participant of its
// project (unless a participant already carries his e-mail) and the acceptance is its proof.
int acceptInvitation(TCommandContext &ctx, int kind) {
    const TTableDef &t = table("zv_wiadomosci");
    const auto messageId = ctx.params.rowId(QStringLiteral("pidw"));
    if (!messageId || *messageId < 0)
        return result::notFound;
    const TRow message = requireRow(ctx, t, *messageId);
    if (message.intValue(t, "ido") != ctx.me().id || message.intValue(t, "typ") != kind)
        return result::noRight;
    const qint64 projectId = message.intValue(t, "id_projekt");
    const TTableDef &projects = table("zv_projekty");
    const auto project = TRecords(ctx.db).read(projects, projectId);
    if (!project)
        return result::notFound;
    // The inviter must still be allowed to open the project to others.
    const auto inviter = ctx.access.loadUser(message.intValue(t, "idn"));
    if (!inviter || inviter->group != project->ownerGroup)
        return result::noRight;

    const auto participantsBefore = ctx.access.participantUsers(projectId);
    ctx.db
        .prepare("INSERT INTO invitation_acceptances (user_id, project_id, message_id, accepted_at)"
                 " VALUES (?, ?, ?, ?) ON CONFLICT (user_id, project_id) DO UPDATE SET"
                 " message_id = excluded.message_id, accepted_at = excluded.accepted_at")
        .bind(1, ctx.me().id)
        .bind(2, projectId)
        .bind(3, *messageId)
        .bind(4, ctx.now)
        .run();
    const TTableDef &participants = table("zv_uczestnicy");
    TStatement listed =
        ctx.db.prepare("SELECT 1 FROM zv_uczestnicy WHERE id_projekt = ? AND pemail = ? COLLATE NOCASE");
    listed.bind(1, projectId).bind(2, ctx.me().email);
    if (!listed.next()) {
        // Defined by the inviter, as a participant the project's group added.
        TRow fresh = TRecords::blankRow(participants);
        fresh.set(participants, "id_projekt", projectId);
        fresh.set(participants, "pnazwa",
                  cutToSize(ctx.me().displayName.isEmpty() ? ctx.me().email : ctx.me().displayName, 250));
        fresh.set(participants, "pemail", ctx.me().email);
        fresh.set(participants, "ptyp", qint64(kind == 1 ? 3 : 2)); // subcontractor or principal
        fresh.set(participants, "idu", inviter->id);
        fresh.ownerGroup = project->ownerGroup;
        fresh.authorId = inviter->id;
        const qint64 id = TRecords(ctx.db).insert(participants, fresh);
        ctx.recordChange(participants, id, {});
    }
    announceParticipants(ctx, projectId, participantsBefore);
    linkCommission(ctx, kind, message, *project, *inviter);
    return result::success;
}

} // namespace

void announceProject(TConnection &db, TChangeLog &changeLog, qint64 projectId, const std::set<qint64> &users,
                     qint64 authorId, qint64 now) {
    const TTableDef &projects = table("zv_projekty");
    const bool exists = TRecords(db).read(projects, projectId).has_value();
    changeLog.record(projects, projectId, !exists, authorId, now, users);
    for (const char *child : childTables) {
        const TTableDef &t = table(child);
        for (const qint64 id : childIds(db, t, projectId))
            changeLog.record(t, id, false, authorId, now, users);
    }
}

int commandAddProject(TCommandContext &ctx) {
    const TTableDef &t = table("zv_projekty");
    const TChanges changes = editorChanges(t, ctx.params, projectColumns);
    const auto id = ctx.params.rowId();
    if (id && *id < 0)
        return result::notFound;
    if (id) {
        const TRow row = requireRow(ctx, t, *id);
        if (row.ownerGroup != ctx.me().group)
            return result::noRight;
        return updateRecorded(ctx, t, row, *id, changes);
    }
    TRow fresh = TRecords::blankRow(t);
    applyChanges(fresh, t, changes);
    return insertOwned(ctx, t, std::move(fresh));
}

int commandDelProject(TCommandContext &ctx) {
    // The project goes with its tasks, participants and attachments.
    const TTableDef &t = table("zv_projekty");
    const qint64 id = requireRowId(ctx);
    const TRow project = requireRow(ctx, t, id);
    if (project.ownerGroup != ctx.me().group) {
        if (!ctx.access.seesProject(id, ctx.me()))
            return result::noRight;
        return leaveProject(ctx, id);
    }
    dropProjectLinks(ctx, id);
    const std::set<qint64> audience = ctx.access.projectAudience(id);
    TRecords records(ctx.db);
    for (const char *child : childTables) {
        const TTableDef &childTable = table(child);
        for (const qint64 childId : childIds(ctx.db, childTable, id)) {
            // A task or attachment shown to a principal goes from his copy too.
            const TRow row = *records.read(childTable, childId);
            std::set<qint64> seenBy = ctx.access.audience(childTable, row);
            seenBy.insert(audience.begin(), audience.end());
            if (&childTable == &table("zv_zadania"))
                dropTaskLink(ctx, row);
            records.remove(childTable, childId);
            ctx.changeLog.record(childTable, childId, true, ctx.me().id, ctx.now, seenBy);
        }
    }
    records.remove(t, id);
    ctx.changeLog.record(t, id, true, ctx.me().id, ctx.now, audience);
    ctx.db.prepare("DELETE FROM work_time WHERE project_id = ?").bind(1, id).run();
    ctx.db.prepare("DELETE FROM invitation_acceptances WHERE project_id = ?").bind(1, id).run();
    ctx.db.prepare("UPDATE users SET active_project = 0 WHERE active_project = ?").bind(1, id).run();
    return result::success;
}

int commandSetActiveProject(TCommandContext &ctx) {
    // The work time this request carried already went to the previous project (Dispatcher.cpp).
    const qint64 projectId = parseInteger(ctx.params.value(QStringLiteral("projectid"))).value_or(0);
    const TTableDef &t = table("zv_projekty");
    std::optional<TRow> project;
    if (projectId > 0)
        project = visibleProject(ctx, projectId);
    ctx.db.prepare("UPDATE users SET active_project = ? WHERE id = ?")
        .bind(1, std::max<qint64>(projectId, 0))
        .bind(2, ctx.me().id)
        .run();
    ctx.me().activeProject = std::max<qint64>(projectId, 0);
    // aktywny is the user's own mark: cleared on every other project of his copy, set on this one.
    if (project) {
        ctx.response.addRunSql(
            QStringLiteral("UPDATE zv_projekty SET aktywny=0 WHERE id<>%1").arg(projectId));
        ctx.response.addRow(t, false, TAccess::present(t, *project, ctx.me()));
    } else {
        ctx.response.addRunSql(QStringLiteral("UPDATE zv_projekty SET aktywny=0"));
        ctx.response.touchImport(t);
    }
    return result::success;
}

int commandAddTask(TCommandContext &ctx) {
    const TTableDef &t = table("zv_zadania");
    TChanges changes = editorChanges(t, ctx.params, taskColumns);
    const auto id = ctx.params.rowId();
    if (id && *id < 0)
        return result::notFound;
    if (id) {
        const TRow row = requireRow(ctx, t, *id);
        visibleProject(ctx, row.intValue(t, "id_projekt"));
        // Moving takes the task from one project and gives it to another: both must be his to change.
        const qint64 moveTo = parseInteger(ctx.params.value(QStringLiteral("projectid"))).value_or(0);
        if (moveTo > 0 && moveTo != row.intValue(t, "id_projekt")) {
            changeableProject(ctx, row.intValue(t, "id_projekt"));
            changeableProject(ctx, moveTo);
            changes.emplace_back(t.columnIndex(QStringLiteral("id_projekt")), moveTo);
        }
        return updateRecorded(ctx, t, row, *id, changes);
    }
    const qint64 projectId = requiredProjectId(ctx, QStringLiteral("Zadanie musi należeć do projektu."));
    visibleProject(ctx, projectId);
    TRow fresh = TRecords::blankRow(t);
    applyChanges(fresh, t, changes);
    fresh.set(t, "id_projekt", projectId);
    fresh.set(t, "idu_autor",
              cutToSize(QStringLiteral("%1 <%2>").arg(ctx.me().displayName, ctx.me().email),
                        t.column(QStringLiteral("idu_autor"))->size));
    return insertOwned(ctx, t, std::move(fresh));
}

int commandDelTask(TCommandContext &ctx) {
    const TTableDef &t = table("zv_zadania");
    const qint64 id = requireRowId(ctx);
    const TRow row = requireRow(ctx, t, id);
    changeableProject(ctx, row.intValue(t, "id_projekt"));
    dropTaskLink(ctx, row);
    removeRecorded(ctx, t, row, id);
    return result::success;
}

int commandAddMember(TCommandContext &ctx) {
    const TTableDef &t = table("zv_uczestnicy");
    TChanges changes = changesFromParams(t, ctx.params, participantColumns);
    const auto id = ctx.params.rowId();
    if (id && *id < 0)
        return result::notFound;
    auto ownProject = [&](qint64 projectId) { changeableProject(ctx, projectId); };
    TRecords records(ctx.db);
    if (id) {
        const TRow row = requireRow(ctx, t, *id);
        const qint64 projectId = row.intValue(t, "id_projekt");
        ownProject(projectId);
        qint64 moveTo = parseInteger(ctx.params.value(QStringLiteral("projectid"))).value_or(0);
        if (moveTo > 0 && moveTo != projectId) {
            ownProject(moveTo);
            changes.emplace_back(t.columnIndex(QStringLiteral("id_projekt")), moveTo);
        } else {
            moveTo = projectId;
        }
        const auto before = ctx.access.audience(t, row);
        const auto participantsBefore = ctx.access.participantUsers(projectId);
        const auto targetBefore = ctx.access.participantUsers(moveTo);
        records.update(t, *id, changes);
        ctx.recordChange(t, *id, before);
        announceParticipants(ctx, projectId, participantsBefore);
        if (moveTo != projectId)
            announceParticipants(ctx, moveTo, targetBefore);
        return answerSaved(ctx, *id);
    }
    const qint64 projectId = requiredProjectId(ctx, QStringLiteral("Uczestnik musi należeć do projektu."));
    ownProject(projectId);
    const auto participantsBefore = ctx.access.participantUsers(projectId);
    TRow fresh = TRecords::blankRow(t);
    applyChanges(fresh, t, changes);
    fresh.set(t, "id_projekt", projectId);
    fresh.set(t, "idu", ctx.me().id);
    // The participant must be stored before the project is announced to its new audience.
    const int code = insertOwned(ctx, t, std::move(fresh));
    announceParticipants(ctx, projectId, participantsBefore);
    return code;
}

int commandDelMember(TCommandContext &ctx) {
    const TTableDef &t = table("zv_uczestnicy");
    const qint64 id = requireRowId(ctx);
    const TRow row = requireRow(ctx, t, id);
    // The project's group removes anyone; a participant who sees it may remove himself: he leaves.
    const qint64 projectId = row.intValue(t, "id_projekt");
    if (visibleProject(ctx, projectId).ownerGroup == ctx.me().group) {
        removeParticipant(ctx, row);
        return result::success;
    }
    if (row.textValue(t, "pemail").compare(ctx.me().email, Qt::CaseInsensitive) != 0)
        return result::noRight;
    return leaveProject(ctx, projectId);
}

int commandInvitationToProject(TCommandContext &ctx) {
    // From a task: the invitee takes part in the task's project as its subcontractor.
    const TTableDef &tasks = table("zv_zadania");
    const auto taskId = ctx.params.rowId();
    if (!taskId || *taskId < 0)
        return result::notFound;
    const TRow task = requireRow(ctx, tasks, *taskId);
    return invite(ctx, 1, changeableProject(ctx, task.intValue(tasks, "id_projekt")), *taskId);
}

int commandInvitationToAdminProject(TCommandContext &ctx) {
    // From a project: the invitee takes part in it as its principal.
    const auto projectId = ctx.params.rowId();
    if (!projectId || *projectId < 0)
        return result::notFound;
    return invite(ctx, 2, changeableProject(ctx, *projectId), 0);
}

int commandConfirmInvitationToProject(TCommandContext &ctx) {
    return acceptInvitation(ctx, 1);
}

int commandConfirmInvitationToAdminProject(TCommandContext &ctx) {
    return acceptInvitation(ctx, 2);
}

} // namespace zorvek::service
