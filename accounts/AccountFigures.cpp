/*
 * Turns account values into display text and reads two facts from the local database; the
 * functions share no changing state. Both queries check their input and the table first, so a
 * database without that table gives 0 or false and no statement is run.
 */
#include "accounts/AccountFigures.h"

#include "db/QamDatabases.h"
#include "util/QamInlineUtils.h"

#include <QRegularExpression>
#include <QStringList>

QString PlanName(int plan) {
    static const char *const names[] = {"Bezpłatne", "Osobiste", "Zespołowe", "Firmowe", "Korporacyjne",
                                        "Nielimitowane"};
    // The bound follows the array: 5 gives "Nielimitowane", 6 gives "Nieznane (6)". A name added
    // to the list needs a higher bound.
    if (plan < 0 || plan > 5)
        return QStringLiteral("Nieznane (%1)").arg(plan);
    return QString::fromUtf8(names[plan]);
}

QString AccountDate(qint64 seconds) {
    if (seconds <= 0)
        return QStringLiteral("bez terminu");
    return UnixToDateTime(qint32(seconds)).date().toString(QStringLiteral("yyyy-MM-dd"));
}

qint64 WebAttachmentBytes(TQamDatabase &db, const QString &usersId) {
    // Only ids go into the statement: the list comes from the local table, but is checked anyway.
    static const QRegularExpression idList(QStringLiteral("^\\d+(,\\d+)*$"));
    // "1,2,3" passes; "" and "1,,2" fail and give 0 before any SQL is built.
    if (!idList.match(usersId).hasMatch() || !db.TableExists(QStringLiteral("zv_zalaczniki")))
        return 0;
    // SUM over no rows is NULL, hence the outer COALESCE; the inner one counts a row with a NULL
    // ptype as web-stored.
    return db.GetValue(QStringLiteral("SELECT COALESCE(SUM(pwielkosc), 0) FROM zv_zalaczniki WHERE "
                                      "COALESCE(ptype, '') <> 'ftp' AND idu IN (") +
                           usersId + QStringLiteral(")"),
                       QStringLiteral("0"))
        .toLongLong();
}

bool IsLinkedAccount(TQamDatabase &db, const QString &email) {
    if (email.isEmpty() || !db.TableExists(QStringLiteral("zv_subkonta")))
        return false;
    // The address is free text, so it is bound, not joined into the statement.
    const auto rows = db.GetTableBound(QStringLiteral("SELECT id FROM zv_subkonta WHERE pemail=?"), {email});
    return rows && !rows->GetEOF();
}
