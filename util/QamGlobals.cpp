#include "util/QamGlobals.h"

QString _PATH;
QString _PATHDB;
QString _PATHTMP;
QString _VERSION;
