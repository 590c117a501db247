#include "util/QamInlineClasses.h"
