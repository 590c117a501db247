// Reading commands and synchronisation: ping (presence; its pending changes are added by the
// dispatcher), getalldata, getrow and gettable.
#include "service/Commands.h"
#include "service/Presence.h"

namespace zorvek::service {

namespace {

// The largest gettable answer built, in bytes of the document: twice the whole data of the largest
// account measured (33.6 MB for 20,000 contacts, 2,000 projects and 20,000 tasks). Building it takes
// about three times that in memory (the rows, the document, the compressed copy's room), so a few
// such answers at once still fit a small server.
constexpr qsizetype maxTableAnswer = 64 * 1024 * 1024;

struct TTableSummary {
    qint64 maxId = 0;
    qint64 count = 0;
};

TTableSummary summarise(TCommandContext &ctx, const TTableDef &t) {
    TStatement select = ctx.db.prepare(std::string("SELECT COALESCE(MAX(id), 0), COUNT(*) FROM ") +
                                       t.storeName + " WHERE " + TAccess::visibleCondition(t));
    TAccess::bindUser(select, ctx.me());
    select.next();
    return {select.int64(0), select.int64(1)};
}

} // namespace

int commandPing(TCommandContext &ctx) {
    if (!ctx.user)
        return result::success; // the first ping of a client, before anyone logs in
    answerPresence(ctx);
    return result::success;
}

int commandGetAllData(TCommandContext &ctx) {
    bool described = false; // the client told what it holds (idmax_/cnt_ lines)
    for (const auto &item : ctx.params.all()) {
        if (item.first.startsWith(QLatin1String("idmax_")) || item.first.startsWith(QLatin1String("cnt_")))
            described = true;
    }
    for (const TTableDef &t : allTables())
        ctx.response.addCreateTable(t);
    if (described) // what his client holds of his messages: anything newer is new to it
        ctx.changeLog.setMessagesHeldUpTo(
            parseInteger(ctx.params.value(QStringLiteral("idmax_zv_wiadomosci"))).value_or(0));

    // A table the client holds exactly as many rows of, up to the same highest id, gets only what
    // changed since his last delivery; any other table comes whole.
    std::set<const TTableDef *> whole;
    for (const TTableDef &t : allTables()) {
        if (!t.imported)
            continue;
        const TTableSummary server = summarise(ctx, t);
        const QString name = QLatin1String(t.name);
        const qint64 clientMax = parseInteger(ctx.params.value(QLatin1String("idmax_") + name)).value_or(0);
        const qint64 clientCount = parseInteger(ctx.params.value(QLatin1String("cnt_") + name)).value_or(0);
        if (!described || clientMax != server.maxId || clientCount != server.count) {
            importWhole(ctx, t);
            whole.insert(&t);
        }
    }
    // The changes since his last delivery; after a login also those of his latest deliveries
    // again: an answer that reached the socket may still have been lost by the client that logs
    // in anew now, and his counts cannot show a changed row. They are acknowledged once written.
    ctx.changeLog.deliver(ctx.me(), ctx.response, ctx.changeLog.resendDue(ctx.me().id), whole);
    return result::success;
}

int commandGetRow(TCommandContext &ctx) {
    const TTableDef *t = findTable(ctx.params.value(QStringLiteral("table")));
    const auto id = ctx.params.rowId();
    if (!t || !t->imported || !id || *id < 0)
        return result::notFound;
    const auto row = TRecords(ctx.db).read(*t, *id);
    if (!row)
        return result::notFound;
    if (!ctx.access.isVisible(*t, *id, ctx.me()))
        return result::noRight;
    // The client reads the row document twice: the answer, then the text of its results, whose
    // CDATA markers the first reading has dropped. So a text's "&", "<" and ">" travel as entities
    // (which the editors decode), and no value can end an element or a CDATA section early.
    TRowFields fields = TAccess::present(*t, *row, ctx.me());
    for (TField &field : fields) {
        if (field.cdata)
            field.text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
                .replace(QLatin1Char('<'), QLatin1String("&lt;"))
                .replace(QLatin1Char('>'), QLatin1String("&gt;"));
    }
    QByteArray document = "<data>";
    appendRowElements(document, fields);
    document += "</data>";
    ctx.response.setResultsMarkup(document);
    return result::success;
}

int commandGetTable(TCommandContext &ctx) {
    // Each table once, whatever the request repeats; unknown names are ignored. Rows are written
    // one at a time and the answer stops at its bound instead of growing without one.
    std::set<const TTableDef *> done;
    for (const QString &name : ctx.params.values(QStringLiteral("table"))) {
        const TTableDef *t = findTable(name);
        if (!t || !t->imported || !done.insert(t).second)
            continue;
        ctx.response.addCreateTable(*t);
        ctx.response.touchImport(*t, true);
        bool fits = true;
        TRecords(ctx.db).forEach(
            *t, TAccess::visibleCondition(*t), [&](TStatement &s) { TAccess::bindUser(s, ctx.me()); },
            [&](TRow &row) {
                ctx.response.addRow(*t, true, TAccess::present(*t, row, ctx.me()));
                fits = ctx.response.size() <= maxTableAnswer;
                return fits;
            });
        if (!fits)
            throw TCommandError(
                result::formInvalid,
                QStringLiteral("Żądane tabele są zbyt duże, aby wysłać je w jednej odpowiedzi. "
                               "Pobierz je pojedynczo."));
    }
    return result::success;
}

} // namespace zorvek::service
