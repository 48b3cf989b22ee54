#include "app/frmMain.h"

void frmMain::SetUpBanner() {}
void frmMain::RefreshBanner() {}
