// The main window's attachment store: its FTP connection and the web store of the server.
#include "app/mGlowny.h"
