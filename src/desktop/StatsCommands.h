#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

class Clock;
class JobHealthMonitor;
class JobTable;
class QAction;
class QListWidget;
class QMenu;
class QWidget;
class StatsDatabase;
class frmStats;

// What the statistics need of the options window, handed over explicitly.
struct StatsWiring {
    JobHealthMonitor* health;       // its statistics' writer tells of new visits
    const JobTable& jobs;           // the job of each row
    QListWidget* list;              // the job list: its double-click and tooltips
    QMenu* jobMenu;                 // gets "Statistics..." ...
    QAction* beforeAction;          // ... before this item
    QWidget* windowParent;          // owns the statistics windows
    QString databasePath;
    const Clock& clock;
    int visitWaitMs; // the visits' wait, which "no reply within ..." names
};

// The statistics in the program (the job health monitor records the visits):
// the job list's menu gets "Statistics...", which a double-click on a row also
// does; and a row's tooltip adds the job's uptime of the last 24 hours, read
// through one connection kept while tooltips are asked for and closed once
// none was for a few seconds (an open file could not be moved aside on
// Windows, and a file upgraded meanwhile is read anew).
class StatsCommands final : public QObject {
    Q_OBJECT

public:
    StatsCommands(StatsWiring wiring, QObject* parent);
    ~StatsCommands() override;

    // Opens the statistics window of the job in the row, or brings its open one
    // to the front. Null for a row without a job.
    frmStats* Open(int row);

    // "Uptime, last 24 hours: 99.95 % of 288 visits" for the job in the row.
    QString UptimeTip(int row);
    bool TipConnectionOpen() const;

private:
    StatsWiring wiring;
    std::vector<QPointer<frmStats>> windows;
    std::unique_ptr<StatsDatabase> tipDatabase;
    QTimer tipIdle; // closes tipDatabase
};
