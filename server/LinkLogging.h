// The logging category of the server link (commands, answers, the offline simulator).
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLink)
