// Projects with their tasks and participants, and the project being worked on. A project belongs
// to its group, which alone may change or delete it and its participants; a user who is one of
// its participants also sees it and works on its tasks.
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

std::vector<qint64> childIds(TCommandContext &ctx, const TTableDef &t, qint64 projectId) {
    std::vector<qint64> ids;
    TStatement select =
        ctx.db.prepare(std::string("SELECT id FROM ") + t.storeName + " WHERE id_projekt = ?");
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
void announceProject(TCommandContext &ctx, qint64 projectId, const std::set<qint64> &participantsBefore) {
    const std::set<qint64> after = ctx.access.participantUsers(projectId);
    std::set<qint64> changed;
    std::set_symmetric_difference(participantsBefore.begin(), participantsBefore.end(), after.begin(),
                                  after.end(), std::inserter(changed, changed.begin()));
    if (changed.empty())
        return;
    const TTableDef &projects = table("zv_projekty");
    const bool exists = TRecords(ctx.db).read(projects, projectId).has_value();
    ctx.changeLog.record(projects, projectId, !exists, ctx.me().id, ctx.now, changed);
    for (const char *child : childTables) {
        const TTableDef &t = table(child);
        for (const qint64 id : childIds(ctx, t, projectId))
            ctx.changeLog.record(t, id, false, ctx.me().id, ctx.now, changed);
    }
}

} // namespace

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
    if (project.ownerGroup != ctx.me().group)
        return result::noRight;
    const std::set<qint64> audience = ctx.access.projectAudience(id);
    TRecords records(ctx.db);
    for (const char *child : childTables) {
        const TTableDef &childTable = table(child);
        for (const qint64 childId : childIds(ctx, childTable, id)) {
            records.remove(childTable, childId);
            ctx.changeLog.record(childTable, childId, true, ctx.me().id, ctx.now, audience);
        }
    }
    records.remove(t, id);
    ctx.changeLog.record(t, id, true, ctx.me().id, ctx.now, audience);
    ctx.db.prepare("DELETE FROM work_time WHERE project_id = ?").bind(1, id).run();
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
        const qint64 moveTo = parseInteger(ctx.params.value(QStringLiteral("projectid"))).value_or(0);
        if (moveTo > 0 && moveTo != row.intValue(t, "id_projekt")) {
            visibleProject(ctx, moveTo);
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
    visibleProject(ctx, row.intValue(t, "id_projekt"));
    removeRecorded(ctx, t, row, id);
    return result::success;
}

int commandAddMember(TCommandContext &ctx) {
    const TTableDef &t = table("zv_uczestnicy");
    TChanges changes = changesFromParams(t, ctx.params, participantColumns);
    const auto id = ctx.params.rowId();
    if (id && *id < 0)
        return result::notFound;
    auto ownProject = [&](qint64 projectId) {
        if (visibleProject(ctx, projectId).ownerGroup != ctx.me().group)
            throw TCommandError(result::noRight);
    };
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
        announceProject(ctx, projectId, participantsBefore);
        if (moveTo != projectId)
            announceProject(ctx, moveTo, targetBefore);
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
    announceProject(ctx, projectId, participantsBefore);
    return code;
}

int commandDelMember(TCommandContext &ctx) {
    const TTableDef &t = table("zv_uczestnicy");
    const qint64 id = requireRowId(ctx);
    const TRow row = requireRow(ctx, t, id);
    const qint64 projectId = row.intValue(t, "id_projekt");
    if (visibleProject(ctx, projectId).ownerGroup != ctx.me().group)
        return result::noRight;
    const auto before = ctx.access.audience(t, row);
    const auto participantsBefore = ctx.access.participantUsers(projectId);
    TRecords(ctx.db).remove(t, id);
    ctx.recordChange(t, id, before);
    announceProject(ctx, projectId, participantsBefore);
    return result::success;
}

} // namespace zorvek::service
