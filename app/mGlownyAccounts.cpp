// The main window's account windows: new account, account, sub-accounts.
#include "app/mGlowny.h"

void TfGlowny::ConnectAccountActions() {}
