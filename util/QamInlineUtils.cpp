#include "util/QamInlineUtils.h"
