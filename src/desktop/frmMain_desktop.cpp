#include "app/frmMain.h"

#include <QCloseEvent>

void frmMain::BuildMenus() {}
void frmMain::InstallWindowHooks() {}
void frmMain::AddTrayIconAtStartUp() {}
void frmMain::ShowStartupRegistration() {}
void frmMain::RemoveWindowHooks() {}
void frmMain::RemoveTrayIconAtUnload() {}

void frmMain::closeEvent(QCloseEvent* event)
{
    ShutDown(ShutdownOrigin::User);
    event->accept();
}

void frmMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
}
