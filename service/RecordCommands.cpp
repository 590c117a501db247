// Contacts, reminders and notes: add (create or update) and delete.
#include "service/Commands.h"

#include <algorithm>

namespace zorvek::service {

namespace {

const std::initializer_list<const char *> contactColumns = {
    "pfirma", "pimie", "pnazwisko", "padres", "pkodpocztowy", "pmiejscowosc",
    "pkraj",  "pnip",  "pregon",    "ppesel", "ptelefon1",    "ptelefon2",
    "pfax",   "pgg",   "pskype",    "pemail", "pbank",        "pprywatny",
};

// Creates a row of an owned table for the user, or updates the one rowid names once mayChange
// agrees; records the change either way and answers with the id.
template <typename MayChange>
int saveRecord(TCommandContext &ctx, const TTableDef &t, TChanges changes, TRow fresh, MayChange mayChange) {
    const auto id = ctx.params.rowId();
    if (id && *id < 0)
        return result::notFound;
    if (id) {
        const TRow row = requireRow(ctx, t, *id);
        if (!mayChange(row))
            return result::noRight;
        return updateRecorded(ctx, t, row, *id, changes);
    }
    applyChanges(fresh, t, changes);
    return insertOwned(ctx, t, std::move(fresh));
}

template <typename MayChange>
int deleteRecord(TCommandContext &ctx, const TTableDef &t, MayChange mayChange) {
    const qint64 id = requireRowId(ctx);
    const TRow row = requireRow(ctx, t, id);
    if (!mayChange(row))
        return result::noRight;
    removeRecorded(ctx, t, row, id);
    return result::success;
}

bool inGroup(const TCommandContext &ctx, qint64 userId) {
    const auto &members = ctx.me().members;
    return std::find(members.begin(), members.end(), userId) != members.end();
}

bool ownReminder(const TCommandContext &ctx, const TTableDef &t, const TRow &row) {
    return row.intValue(t, "idu") == ctx.me().id;
}

} // namespace

int commandAddContact(TCommandContext &ctx) {
    const TTableDef &t = table("zv_kontakty");
    TChanges changes = changesFromParams(t, ctx.params, contactColumns);
    // The owner ("Opiekun kontaktu") must be a user of the same group.
    const QString owner = ctx.params.value(QStringLiteral("idu"));
    if (!owner.isEmpty()) {
        const qint64 ownerId = parseInteger(owner).value_or(0);
        if (!inGroup(ctx, ownerId))
            return result::noRight;
        changes.emplace_back(t.columnIndex(QStringLiteral("idu")), ownerId);
    }
    TRow fresh = TRecords::blankRow(t);
    fresh.set(t, "idu", ctx.me().id);
    return saveRecord(ctx, t, std::move(changes), std::move(fresh),
                      [&](const TRow &row) { return ctx.access.isVisible(t, row.id, ctx.me()); });
}

int commandDelContact(TCommandContext &ctx) {
    const TTableDef &t = table("zv_kontakty");
    return deleteRecord(ctx, t, [&](const TRow &row) { return ctx.access.isVisible(t, row.id, ctx.me()); });
}

int commandAddEvent(TCommandContext &ctx) {
    const TTableDef &t = table("zv_kalendarz");
    // A saved reminder is the user's own and alarms (typ 3), or the client never shows it.
    TRow fresh = TRecords::blankRow(t);
    fresh.set(t, "idu", ctx.me().id);
    fresh.set(t, "typ", qint64(3));
    fresh.set(t, "pstan", qint64(1));
    return saveRecord(ctx, t, changesFromParams(t, ctx.params, {"pnazwa", "pdata", "pstan", "popis"}),
                      std::move(fresh), [&](const TRow &row) { return ownReminder(ctx, t, row); });
}

int commandDelEvent(TCommandContext &ctx) {
    const TTableDef &t = table("zv_kalendarz");
    return deleteRecord(ctx, t, [&](const TRow &row) { return ownReminder(ctx, t, row); });
}

int commandClearEvent(TCommandContext &ctx) {
    // Sent for a reminder that has just been shown. The client repeats the alarm until its copy
    // has pstan 0, so a reminder that is gone or not his is removed from his copy instead.
    const TTableDef &t = table("zv_kalendarz");
    const auto id = ctx.params.rowId();
    if (!id || *id < 0)
        return result::notFound;
    const auto row = TRecords(ctx.db).read(t, *id);
    if (!row || !ownReminder(ctx, t, *row)) {
        ctx.response.addRunSql(deleteStatement(t, {*id}));
        ctx.response.touchImport(t);
        return row ? result::noRight : result::notFound;
    }
    const auto before = ctx.access.audience(t, *row);
    TRecords(ctx.db).update(t, *id, {{t.columnIndex(QStringLiteral("pstan")), qint64(0)}});
    ctx.recordChange(t, *id, before);
    return result::success;
}

int commandAddNote(TCommandContext &ctx) {
    const TTableDef &t = table("zv_notatki");
    return saveRecord(ctx, t, changesFromParams(t, ctx.params, {"pnazwa", "ptresc"}), TRecords::blankRow(t),
                      [&](const TRow &row) { return row.ownerGroup == ctx.me().group; });
}

int commandDelNote(TCommandContext &ctx) {
    const TTableDef &t = table("zv_notatki");
    return deleteRecord(ctx, t, [&](const TRow &row) { return row.ownerGroup == ctx.me().group; });
}

} // namespace zorvek::service
