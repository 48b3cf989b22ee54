#include "app/frmMain.h"

#include <QListWidget>

void frmMain::BuildJobEditor()
{
    auto* client = new QWidget(this);
    setCentralWidget(client);
    List1 = new QListWidget(client);
    List1->setObjectName(QStringLiteral("List1"));
}

void frmMain::List1_Click() {}
void frmMain::ShowJobProperties(int) {}
void frmMain::cmdAdd_Click() {}
void frmMain::cmdDelete_Click() {}
void frmMain::cmdSave_Click() {}
