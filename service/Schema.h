// The store's schema: created and migrated by the server itself. The table schema_version holds
// the number of the last migration applied; each start applies the missing ones in order, each in
// its own transaction, then checks that every catalogue column exists in the store.
#pragma once

#include "service/Store.h"

namespace zorvek::service {

int currentSchemaVersion(); // the version this build migrates to
void migrateSchema(TConnection &connection);

} // namespace zorvek::service
