#include "util/QamSettings.h"
