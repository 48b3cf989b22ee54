#pragma once

#include "history/StatsQueries.h"

#include <QWidget>

#include <vector>

// The response times of a period as a chart: the average and the 95th
// percentile of each point as two lines, the outages as red stretches behind
// them, time along the bottom and milliseconds up the side, and the value and
// time under the pointer. Drawn with QPainter from the palette, so it follows
// light and dark themes and any scale.
class ResponseChart final : public QWidget {
    Q_OBJECT

public:
    explicit ResponseChart(QWidget* parent = nullptr);

    void SetData(const PeriodInfo& period, qint64 fromMs, qint64 toMs, std::vector<ChartPoint> points,
                 std::vector<OutageRecord> outages);

    // What the chart tells for the pointer at x, empty where it has nothing.
    QString TextAt(int x) const;
    // The times of the labels along the bottom, as drawn.
    QStringList TimeLabels() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Tick {
        qint64 ms;
        QString label;
    };
    QRect PlotArea() const;
    double XOf(qint64 ms, const QRect& plot) const;
    double YOf(qint64 ms, const QRect& plot) const;
    std::vector<Tick> TimeTicks(int plotWidth) const;
    int PointAt(int x) const;

    PeriodInfo period{};
    qint64 fromMs = 0;
    qint64 toMs = 1;
    std::vector<ChartPoint> points;
    std::vector<OutageRecord> outages;
    qint64 yStep = 100;
    qint64 yTop = 500;
    int hovered = -1;
};

// "850 ms", "1.5 s", "30 s"
QString MillisecondsText(qint64 ms);
