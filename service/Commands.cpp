// The command table and the helpers the record commands share.
#include "service/Commands.h"

#include <array>

namespace zorvek::service {

namespace {

using C = TCredentials;

// name, credentials, writes, delivers, run[, prepare]
const std::array<TCommand, 35> commands = {{
    {"login", C::Login, true, false, commandLogin},
    {"logout", C::Required, true, false, commandLogout},
    {"createaccount", C::None, true, false, commandCreateAccount, prepareCreateAccount},
    {"getprofile", C::Required, false, false, commandGetProfile},
    {"setprofile", C::Required, true, true, commandSetProfile, prepareSetProfile},
    {"ping", C::Optional, false, true, commandPing},
    {"getalldata", C::Required, false, false, commandGetAllData}, // delivers, acknowledged once written
    {"getrow", C::Required, false, false, commandGetRow},
    {"gettable", C::Required, false, false, commandGetTable},
    {"addcontact", C::Required, true, true, commandAddContact},
    {"delcontact", C::Required, true, true, commandDelContact},
    {"addproject", C::Required, true, true, commandAddProject},
    {"delproject", C::Required, true, true, commandDelProject},
    {"setactiveproject", C::Required, true, true, commandSetActiveProject},
    {"addtask", C::Required, true, true, commandAddTask},
    {"deltask", C::Required, true, true, commandDelTask},
    {"addmember", C::Required, true, true, commandAddMember},
    {"delmember", C::Required, true, true, commandDelMember},
    {"invitationtoproject", C::Required, true, true, commandInvitationToProject},
    {"invitationtoadminproject", C::Required, true, true, commandInvitationToAdminProject},
    {"confirminvitationtoproject", C::Required, true, true, commandConfirmInvitationToProject},
    {"confirminvitationtoadminproject", C::Required, true, true, commandConfirmInvitationToAdminProject},
    // These two change a user's group: their answers carry his whole view instead of the changes.
    {"addcorp", C::Required, true, true, commandAddCorp},
    {"delcorp", C::Required, true, false, commandDelCorp},
    {"confirminvitationtocorp", C::Required, true, false, commandConfirmInvitationToCorp},
    {"addevent", C::Required, true, true, commandAddEvent},
    {"delevent", C::Required, true, true, commandDelEvent},
    {"clearevent", C::Required, true, true, commandClearEvent},
    {"addnote", C::Required, true, true, commandAddNote},
    {"delnote", C::Required, true, true, commandDelNote},
    {"addattachment", C::Required, true, true, commandAddAttachment},
    {"delattachment", C::Required, true, true, commandDelAttachment},
    {"sendmessage", C::Required, true, true, commandSendMessage},
    {"delmessagesfrom", C::Required, true, true, commandDelMessagesFrom},
    {"sendinvitation", C::Required, false, false, commandSendInvitation},
}};

} // namespace

// An exact, case-sensitive match: "addnote" is found, "AddNote" gives nullptr. The result points
// into the static table, so it may be kept.
const TCommand *findCommand(const QString &name) {
    for (const TCommand &command : commands) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

std::span<const TCommand> allCommands() {
    return commands;
}

// Call it after the row was written or removed, with the audience taken before. The recipients are
// the union of both audiences: with {3, 5} before and {5, 8} after, users 3, 5 and 8 are
// addressed, and 3 thereby learns that the row is gone for him.
void TCommandContext::recordChange(const TTableDef &table, qint64 rowId,
                                   const std::set<qint64> &audienceBefore, const TRow *after) {
    std::set<qint64> recipients = audienceBefore;
    // A caller that already holds the stored row passes it and saves this read. Otherwise the
    // store decides: no row there means the change was a deletion.
    const auto row = after ? std::optional<TRow>(*after) : TRecords(db).read(table, rowId);
    if (row) {
        // This after is a set of user ids and hides the parameter of the same name, which is the
        // row.
        const auto after = access.audience(table, *row);
        recipients.insert(after.begin(), after.end());
    }
    // Without a signed-in user the author is recorded as 0.
    changeLog.record(table, rowId, !row, user ? user->id : 0, now, recipients);
}

// Turns the listed parameters into index and value pairs, in the order of columns. Each name must
// be a column of table, as its index is used directly. Nothing is written here, so one bad value
// rejects the whole set before any of it is applied.
TChanges changesFromParams(const TTableDef &table, const TParams &params,
                           std::initializer_list<const char *> columns) {
    TChanges changes;
    for (const char *name : columns) {
        const QString column = QLatin1String(name);
        // A parameter missing from the request yields no entry, so applyChanges leaves that column
        // as it was.
        if (!params.has(column))
            continue;
        const int index = table.columnIndex(column);
        const auto value = parseColumnValue(table.columns[size_t(index)], params.value(column));
        if (!value)
            throw TCommandError(result::formInvalid,
                                invalidValueText(table.columns[size_t(index)], params.value(column)));
        changes.emplace_back(index, *value);
    }
    return changes;
}

// Checks only that the row exists; whether the user may see or change it is not asked here.
TRow requireRow(TCommandContext &ctx, const TTableDef &table, qint64 id) {
    auto row = TRecords(ctx.db).read(table, id);
    if (!row)
        throw TCommandError(result::notFound);
    // The move is needed to avoid a copy: *row is an lvalue, which return would not move by
    // itself.
    return std::move(*row);
}

// A missing id and a negative one both end as notFound, while 0 passes and is left to the caller.
qint64 requireRowId(TCommandContext &ctx) {
    const auto id = ctx.params.rowId();
    if (!id || *id < 0)
        throw TCommandError(result::notFound);
    return *id;
}

// Changes the row in memory only. If an index occurs twice, the later value wins.
void applyChanges(TRow &row, const TTableDef &table, const TChanges &changes) {
    // A fresh TRow may have fewer values than the table has columns; it is only ever lengthened,
    // so values already set stay.
    if (row.values.size() < table.columns.size())
        row.values.resize(table.columns.size());
    for (const auto &[index, value] : changes)
        row.values[size_t(index)] = value;
}

int answerSaved(TCommandContext &ctx, qint64 id) {
    // Some callers read the new id from the value, others from the result text: both carry it.
    ctx.response.setResultValue(QString::number(id));
    ctx.response.setResultsText(QString::number(id));
    return result::success;
}

// Takes the row by value because it stamps the user's group and id on it, replacing whatever owner
// the caller had set.
int insertOwned(TCommandContext &ctx, const TTableDef &t, TRow fresh) {
    fresh.ownerGroup = ctx.me().group;
    fresh.authorId = ctx.me().id;
    TRow stored;
    const qint64 newId = TRecords(ctx.db).insert(t, fresh, {}, &stored);
    // The audience before is empty, since nobody saw a row that did not exist. The stored row is
    // passed on, which spares recordChange a read.
    ctx.recordChange(t, newId, {}, &stored);
    return answerSaved(ctx, newId);
}

// row must be the state before the change. If changes had already been applied to it, users who
// lose sight of the row would be missing from the audience and would not be told.
int updateRecorded(TCommandContext &ctx, const TTableDef &t, const TRow &row, qint64 id,
                   const TChanges &changes) {
    const auto before = ctx.access.audience(t, row);
    TRecords(ctx.db).update(t, id, changes);
    // No row is passed, so recordChange reads the updated one and adds those who see it now.
    ctx.recordChange(t, id, before);
    return answerSaved(ctx, id);
}

// Leaves the response alone, unlike insertOwned and updateRecorded, so the caller sets the answer
// itself.
void removeRecorded(TCommandContext &ctx, const TTableDef &t, const TRow &row, qint64 id) {
    const auto before = ctx.access.audience(t, row);
    TRecords(ctx.db).remove(t, id);
    // The row is gone by now, so the entry is recorded as deleted and goes to the earlier audience
    // alone.
    ctx.recordChange(t, id, before);
}

void importWhole(TCommandContext &ctx, const TTableDef &t) {
    // Row by row: a large account's table is written as it is read, never held whole.
    ctx.response.touchImport(t, true);
    TRecords(ctx.db).forEach(
        t, TAccess::visibleCondition(t), [&](TStatement &s) { TAccess::bindUser(s, ctx.me()); },
        [&](TRow &row) {
            // The row goes through the change log's present, not straight from the store, so that
            // messages handed over as new are remembered for the acknowledgement.
            ctx.response.addRow(t, true, ctx.changeLog.present(t, row, ctx.me()));
            return true;
        });
}

} // namespace zorvek::service
