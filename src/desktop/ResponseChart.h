#pragma once

#include "history/StatsQueries.h"

#include <QWidget>

#include <vector>

// The response times of a period as a chart: the average and the 95th
// percentile of the answered visits of each point as two lines (broken where a
// point has none), the outages as red stretches behind them, time along the
// bottom and milliseconds up the side, and the figures of the point under the
// pointer. Drawn with QPainter from the palette, so it follows light and dark
// themes and any scale. With the keyboard focus, the arrow keys, Home and End
// step through the points with visits, and a screen reader reads each one's
// figures as the chart's name; its description is the text alternative that
// the window gives.
class ResponseChart final : public QWidget {
    Q_OBJECT

public:
    explicit ResponseChart(QWidget* parent = nullptr);

    // The points as StatsFor gives them; open outages end at nowMs. Without a
    // visit the chart says emptyText.
    void SetData(const PeriodInfo& period, qint64 nowMs, std::vector<ChartPoint> points, std::vector<OutageRecord> outages,
                 const QString& emptyText);

    // What the chart tells for the pointer at x, empty where it has nothing.
    QString TextAt(int x) const;
    // The figures of the point stepped to or under the pointer, empty without one.
    QString CurrentText() const;
    // The times of the labels along the bottom, as drawn.
    QStringList TimeLabels() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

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
    QString PointText(const ChartPoint& point) const;
    void Select(int index);

    PeriodInfo period{};
    qint64 fromMs = 0;
    qint64 toMs = 1;
    qint64 nowMs = 0;
    std::vector<ChartPoint> points;
    std::vector<OutageRecord> outages;
    qint64 yStep = 100;
    qint64 yTop = 500;
    int current = -1; // the point stepped to or under the pointer, -1 for none
    QString emptyText;
};

// "850 ms", "1.5 s", "30 s"
QString MillisecondsText(qint64 ms);
