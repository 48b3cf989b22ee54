#pragma once

#include "history/StatsQueries.h"

#include <QWidget>

#include <array>
#include <memory>

class Clock;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class ResponseChart;
class StatsWriter;

// A job's statistics: its uptime over the four periods, a chart of its
// response times and its outages over a chosen period, and the export of its
// visits as CSV. It reads the database through a read-only connection of its
// own, and reads again when the writer records a visit of its job.
class frmStats final : public QWidget {
    Q_OBJECT

public:
    // `writer` tells of new visits, when there is one; `waitMs` is the visits'
    // wait, which the outcome "no reply within ..." names.
    frmStats(const QString& url, const QString& databasePath, const Clock& clock, StatsWriter* writer, int waitMs,
             QWidget* parent = nullptr);
    ~frmStats() override;

    QString Url() const { return url; }
    // Reads the figures again and shows them.
    void Refresh();
    // Writes every recorded visit of the chosen period to path; false and a
    // message box when it could not.
    bool ExportCsv(const QString& path);

    std::array<QLabel*, 4> lblUptime{};
    QComboBox* cboPeriod = nullptr;
    QLabel* lblSummary = nullptr;
    ResponseChart* chart = nullptr;
    QTreeWidget* lstOutages = nullptr;
    QPushButton* cmdExport = nullptr;
    QPushButton* cmdClose = nullptr;

private:
    StatsPeriod Period() const;
    void cmdExport_Click();

    QString url;
    const Clock& clock;
    int waitMs;
    std::unique_ptr<StatsDatabase> database;
};
