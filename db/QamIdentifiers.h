// Table and column names reach SQL texts unquoted, so names that come from outside (the server's table
// descriptions and rows, a search window's column list) must be plain identifiers. The layer refuses
// any other name with "Niedozwolona nazwa: " + name; callers that prefer to skip such names ask first.
#pragma once

#include <QString>
#include <QStringView>

// ASCII letters, digits and "_", not empty and not starting with a digit.
bool IsPlainIdentifier(QStringView name);
// Raises EQamError "Niedozwolona nazwa: " + name unless IsPlainIdentifier(name).
void QamCheckIdentifier(const QString &name);
