// Credential checks and account creation.
#include "service/Accounts.h"

#include "service/Commands.h"

#include <QRegularExpression>

namespace zorvek::service {

namespace {

constexpr qint64 attachmentQuotaBytes = 100 * 1024 * 1024;
constexpr qint64 linkedAccountsAllowed = 5;

} // namespace

TAuthentication authenticate(TConnection &db, TCredentialCache &cache, const QString &email,
                             const QString &password) {
    TStatement select = db.prepare("SELECT id, pass_hash, activated FROM users WHERE pemail = ?");
    select.bind(1, email);
    if (email.isEmpty() || password.isEmpty() || !select.next())
        return {result::wrongLogin, 0};
    const qint64 id = select.int64(0);
    const QString storedHash = select.text(1);
    const bool activated = select.int64(2) != 0;
    if (!cache.confirms(email, password, id, storedHash)) {
        if (!verifyPassword(password, storedHash))
            return {result::wrongLogin, 0};
        cache.remember(email, password, id, storedHash);
    }
    if (!activated)
        return {result::notActivated, id};
    return {result::success, id};
}

TRow newAccountProfile(const QString &email, const QString &firstName, const QString &surname, qint64 now) {
    const TTableDef &users = table("zv_users");
    TRow row = TRecords::blankRow(users);
    row.set(users, "pemail", email);
    row.set(users, "pname", firstName);
    row.set(users, "psurname", surname);
    row.set(users, "pcountry", QStringLiteral("Polska"));
    row.set(users, "p_ftp", qint64(1));
    row.set(users, "p_ftp_port", qint64(21));
    row.set(users, "p_ftp_passiv", qint64(1));
    row.set(users, "add_time", now);
    row.set(users, "p_zalaczniki", attachmentQuotaBytes);
    row.set(users, "p_subkont", linkedAccountsAllowed);
    return row;
}

qint64 createUser(TConnection &db, const TRow &profile, const QString &passwordHash, bool activated) {
    TStatement taken = db.prepare("SELECT 1 FROM users WHERE pemail = ?");
    taken.bind(1, profile.textValue(table("zv_users"), "pemail"));
    if (taken.next())
        return -1;
    return TRecords(db).insert(table("zv_users"), profile,
                               {{"pass_hash", passwordHash}, {"activated", qint64(activated ? 1 : 0)}});
}

bool isValidEmail(const QString &email) {
    static const QRegularExpression pattern(QStringLiteral("^[\\w\\-\\.]+@[\\w\\-]+(\\.[\\w\\-]+)+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return email.size() <= 250 && pattern.match(email).hasMatch();
}

} // namespace zorvek::service
