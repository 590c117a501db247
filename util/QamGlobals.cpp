/*
 * Holds the program-wide strings and builds a user's database path; SessionDatabaseFile joins
 * unchecked, so an address should first pass IsDatabaseName.
 */
#include "util/QamGlobals.h"

QString _PATH;
QString _PATHDB;
QString _PATHTMP;
QString _VERSION;

QString SessionDatabaseFile(const QString &email) {
    return _PATHDB + email + QStringLiteral(".db");
}

bool IsDatabaseName(const QString &email) {
    return !email.isEmpty() && !email.startsWith(QLatin1Char('.')) && !email.contains(QLatin1Char('/')) &&
           !email.contains(QLatin1Char('\\')) && !email.contains(QChar(0));
}
