// The session's database reads: synchronisation lines, the user's own data and due reminders.
#include "app/SessionLogic.h"

#include "db/QamDatabases.h"
#include "util/QamGlobals.h"

#include <memory>

namespace {

// Table names come from the server's createtable directives; quoted so that any name reads safely.
QString Quoted(const QString &table) {
    // Doubling is SQL's escape for a quote inside a quoted name: a"b becomes "a""b".
    QString inner = table;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

} // namespace

// Highest ids are appended and counts prepended, so tables A and B give idmax_A, idmax_B, cnt_B,
// cnt_A.
QStringList SyncParameters(TQamDatabase &db) {
    const QStringList tables = db.Tables();
    QStringList idmax;
    QStringList counts;
    for (const QString &table : tables) {
        QString highest = QStringLiteral("0");
        QString count = QStringLiteral("0");
        if (db.FieldExists(QStringLiteral("id"), table)) {
            highest =
                db.GetValue(QStringLiteral("SELECT MAX(id) FROM ") + Quoted(table), QStringLiteral("0"));
            // MAX over an empty table still returns one row, holding NULL, so the default for a
            // missing row may not apply and an empty result is turned into "0" here.
            if (highest.isEmpty())
                highest = QStringLiteral("0");
            count = db.GetValue(QStringLiteral("SELECT COUNT(*) FROM ") + Quoted(table), QStringLiteral("0"));
        }
        idmax << QStringLiteral("idmax_") + table + QLatin1Char('=') + highest;
        counts.prepend(QStringLiteral("cnt_") + table + QLatin1Char('=') + count);
    }
    return idmax + counts;
}

// Three separate reads: all user ids, the owning account by e-mail, then the user's own row by id.
// The typed values are bound as parameters, not joined into the SQL.
TSessionData LoadSessionData(TQamDatabase &db, const QString &email, const QString &userId) {
    TSessionData data;
    QStringList ids;
    for (const std::unique_ptr<TQamTable> users = db.GetTable(QStringLiteral("SELECT id FROM zv_users"));
         !users->GetEOF(); users->Next())
        ids << users->GetFields(0);
    data.Users_id = ids.join(QLatin1Char(','));

    const std::unique_ptr<TQamTable> owner =
        db.GetTableBound(QStringLiteral("SELECT idu FROM zv_subkonta WHERE pemail=?"), {email});
    data.SuperID = owner->GetEOF() ? QString() : owner->GetFields(0);
    // No matching row, an empty idu and "0" all mean that the user has no owner.
    if (data.SuperID.isEmpty() || data.SuperID == QStringLiteral("0"))
        data.SuperID = userId;

    const std::unique_ptr<TQamTable> own =
        db.GetTableBound(QStringLiteral("SELECT * FROM zv_users WHERE id=?"), {userId});
    // Without an own row HasFtp stays false and Ftp keeps its defaults.
    if (!own->GetEOF()) {
        // An account without FTP columns has no own server.
        const auto field = [&own](const char *name) {
            const QString column = QLatin1String(name);
            return own->FieldExists(column) ? own->GetFieldByName(column) : QString();
        };
        data.HasFtp = true;
        TFtpSettings &ftp = data.Ftp;
        ftp.Address = field("p_ftp_address");
        ftp.Login = field("p_ftp_login");
        // The flag alone is not enough: "1" with an empty address or login still counts as no own
        // server.
        ftp.OwnServer =
            field("p_ftp") == QStringLiteral("1") && !ftp.Address.isEmpty() && !ftp.Login.isEmpty();
        bool number = false;
        // A missing, empty or non-numeric port leaves number false and gives 21, the standard FTP
        // port; "2121" gives 2121.
        const int port = field("p_ftp_port").toInt(&number);
        ftp.Port = number ? port : 21;
        ftp.Password = field("p_ftp_pass");
        ftp.Dir = field("p_ftp_dir");
        ftp.Passive = field("p_ftp_passiv") == QStringLiteral("1");
    }
    return data;
}

// The zero-padded, 24-hour format runs from year to second, so comparing such values as text
// follows time order. A reminder due at exactly this second is included.
QString DueRemindersQuery(const QDateTime &now) {
    return QStringLiteral("SELECT * FROM zv_kalendarz WHERE typ=3 AND pstan=1 AND pdata<=\"") +
           now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QLatin1Char('"');
}
