#include "desktop/frmLog.h"

#include "platform/Services.h"

#include <QCloseEvent>
#include <QPlainTextEdit>

frmLog::frmLog(QWidget* owner, const Clock& clock_)
    : QWidget(owner, Qt::Window)
    , clock(clock_)
{
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("Tolvar - Log"));
    txtLog = new QPlainTextEdit(this);
    txtLog->setObjectName(QStringLiteral("txtLog"));
    txtLog->setReadOnly(true);
}

void frmLog::StartLog(const QString& entry)
{
    txtLog->setPlainText(clock.Now().toString(Qt::TextDate) + entry);
}

void frmLog::AppendLog(const QString& entry)
{
    txtLog->appendPlainText(clock.Now().toString(Qt::TextDate) + entry);
}

void frmLog::closeEvent(QCloseEvent* event)
{
    if (bQuit) {
        event->accept();
        deleteLater();
        return;
    }
    event->ignore();
    hide();
}
