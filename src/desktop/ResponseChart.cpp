/*
 * Draws response times as a chart with QPainter and answers what lies at an x position. SetData
 * stores the points and derives the time span and the vertical scale, on which the geometry
 * helpers and the painting rely. PlotArea, XOf and YOf are worked out anew from the font and the
 * widget's size at each use, so hit testing and painting agree. Mouse and keyboard both end in
 * Select, which keeps the one selected index, renames the chart for screen readers and asks for a
 * repaint.
 */
#include "desktop/ResponseChart.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const QColor kFailing(220, 40, 40);
const QString kName = QStringLiteral("Response times");

// A step of 1, 2 or 5 times a power of ten that divides [0, top] into at most five.
qint64 NiceStep(qint64 top)
{
    // Tries 1, 2, 5, 10, 20, 50 and so on until five steps reach top. For 730, a step of 100
    // reaches only 500, but 200 reaches 1000, so the step is 200.
    qint64 power = 1;
    for (;;) {
        for (qint64 factor : {1, 2, 5}) {
            if (top <= power * factor * 5)
                return power * factor;
        }
        power *= 10;
    }
}

// Candidate spacings of the time labels, finest first, with their format.
struct TimeStep {
    enum Unit { Hour, Day, Month } unit;
    int count;
    const char* format;
};

std::vector<TimeStep> StepsFor(StatsPeriod period)
{
    // TimeTicks takes the first step that fits, so each list must run from fine to coarse. A year
    // takes the list after the switch.
    switch (period) {
    case StatsPeriod::Day:
        return {{TimeStep::Hour, 1, "HH:mm"}, {TimeStep::Hour, 2, "HH:mm"}, {TimeStep::Hour, 3, "HH:mm"},
                {TimeStep::Hour, 4, "HH:mm"}, {TimeStep::Hour, 6, "HH:mm"}, {TimeStep::Hour, 12, "HH:mm"}};
    case StatsPeriod::Week:
        return {{TimeStep::Day, 1, "ddd d"}, {TimeStep::Day, 2, "ddd d"}, {TimeStep::Day, 7, "d MMM"}};
    case StatsPeriod::Month:
        return {{TimeStep::Day, 1, "d MMM"}, {TimeStep::Day, 2, "d MMM"}, {TimeStep::Day, 5, "d MMM"},
                {TimeStep::Day, 10, "d MMM"}, {TimeStep::Day, 15, "d MMM"}};
    case StatsPeriod::Year:
        break;
    }
    return {{TimeStep::Month, 1, "MMM"}, {TimeStep::Month, 2, "MMM"}, {TimeStep::Month, 3, "MMM yyyy"},
            {TimeStep::Month, 6, "MMM yyyy"}};
}

// The local times of a step within [fromMs, toMs]: whole hours, midnights or first days of months.
std::vector<QDateTime> StepTimes(const TimeStep& step, qint64 fromMs, qint64 toMs)
{
    std::vector<QDateTime> times;
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(fromMs);
    QDateTime at;
    // Starts at the whole hour, midnight or first of the month at or before fromMs, so that
    // stepping by whole units stays on such boundaries.
    switch (step.unit) {
    case TimeStep::Hour:
        at = QDateTime(from.date(), QTime(from.time().hour(), 0));
        break;
    case TimeStep::Day:
        at = QDateTime(from.date(), QTime(0, 0));
        break;
    case TimeStep::Month:
        at = QDateTime(QDate(from.date().year(), from.date().month(), 1), QTime(0, 0));
        break;
    }
    for (int guard = 0; at.toMSecsSinceEpoch() <= toMs && guard < 1000; ++guard) {
        // Days count from the 1st, and the last condition drops a day too close to the next
        // month's 1st: with a count of 5 the limit is 27, so 1, 6, 11, 16, 21 and 26 pass but 31
        // does not.
        const bool aligned = step.unit == TimeStep::Hour    ? at.time().hour() % step.count == 0
                           : step.unit == TimeStep::Month   ? (at.date().month() - 1) % step.count == 0
                                                            : (at.date().day() - 1) % step.count == 0 && at.date().day() <= 31 - step.count + 1;
        if (aligned && at.toMSecsSinceEpoch() >= fromMs)
            times.push_back(at);
        // Days and months are added as calendar units, which keeps local midnight even where a day
        // has 23 or 25 hours.
        at = step.unit == TimeStep::Hour ? at.addSecs(3600) : step.unit == TimeStep::Day ? at.addDays(1) : at.addMonths(1);
    }
    return times;
}

} // namespace

QString MillisecondsText(qint64 ms)
{
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    // Whole seconds and values from 10 s up show no decimal: 2000 gives "2 s" and 12400 gives "12
    // s", while 1500 keeps one, written with the locale's decimal sign.
    if (ms % 1000 == 0 || ms >= 10000)
        return QStringLiteral("%1 s").arg(std::llround(ms / 1000.0));
    return QStringLiteral("%1 s").arg(QLocale().toString(ms / 1000.0, 'f', 1));
}

ResponseChart::ResponseChart(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    // Qt does not clear the background under this attribute, so paintEvent has to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(kName);
}

QSize ResponseChart::sizeHint() const
{
    const int line = fontMetrics().height();
    return {line * 40, line * 16};
}

QSize ResponseChart::minimumSizeHint() const
{
    const int line = fontMetrics().height();
    return {line * 22, line * 10};
}

void ResponseChart::SetData(const PeriodInfo& period_, qint64 nowMs_, std::vector<ChartPoint> points_,
                            std::vector<OutageRecord> outages_, const QString& emptyText_)
{
    emptyText = emptyText_;
    period = period_;
    nowMs = nowMs_;
    points = std::move(points_);
    outages = std::move(outages_);
    // The time axis spans the points, the first from the grid line before the period.
    fromMs = points.empty() ? nowMs : points.front().startMs;
    // The new period and points must be stored by now. Without points the span is 1 ms rather than
    // 0, because XOf divides by it.
    toMs = points.empty() ? nowMs + 1 : points.back().startMs + period.pointMs;
    qint64 highest = 0;
    for (const ChartPoint& point : points)
        highest = std::max({highest, point.p95Ms.value_or(0), point.averageMs.value_or(0)});
    // With a highest value of 730 the step is 200 and the top (3 + 1) * 200 = 800. The extra step
    // keeps the top above the highest value even when that is a multiple of the step: 1000 gives
    // 1200.
    yStep = NiceStep(std::max<qint64>(highest, 10));
    yTop = (highest / yStep + 1) * yStep;
    // An index into the previous points may not exist in the new ones, so the selection is
    // dropped. This also repaints.
    Select(-1);
}

QRect ResponseChart::PlotArea() const
{
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    // Measures the same values that paintEvent writes up the side, so the left margin grows with
    // the data as well as with the font.
    for (qint64 value = 0; value <= yTop; value += yStep)
        widest = std::max(widest, metrics.horizontalAdvance(MillisecondsText(value)));
    const int left = widest + metrics.averageCharWidth() * 2;
    const int top = metrics.height() * 2;                       // the legend
    const int bottom = metrics.height() + metrics.height() / 2; // the time labels
    return rect().adjusted(left, top, -metrics.averageCharWidth() * 2, -bottom);
}

double ResponseChart::XOf(qint64 ms, const QRect& plot) const
{
    return plot.left() + static_cast<double>(ms - fromMs) * plot.width() / static_cast<double>(toMs - fromMs);
}

double ResponseChart::YOf(qint64 ms, const QRect& plot) const
{
    // Widget y grows downwards, so 0 lies on the bottom edge and larger values are subtracted from
    // it. The divisor is never 0: yTop starts at 500, and SetData makes it at least one step.
    return plot.bottom() - static_cast<double>(ms) * plot.height() / static_cast<double>(yTop);
}

std::vector<ResponseChart::Tick> ResponseChart::TimeTicks(int plotWidth) const
{
    // The finest spacing whose labels all fit side by side with a gap between them.
    const QFontMetrics metrics = fontMetrics();
    const int gap = metrics.averageCharWidth() * 3;
    const std::vector<TimeStep> steps = StepsFor(period.period);
    for (size_t i = 0; i < steps.size(); ++i) {
        std::vector<Tick> ticks;
        int widest = 0;
        for (const QDateTime& at : StepTimes(steps[i], fromMs, toMs)) {
            ticks.push_back({at.toMSecsSinceEpoch(), QLocale().toString(at, QString::fromLatin1(steps[i].format))});
            widest = std::max(widest, metrics.horizontalAdvance(ticks.back().label));
        }
        if (ticks.size() < 2)
            return ticks;
        const double spacing = static_cast<double>(plotWidth) * static_cast<double>(ticks[1].ms - ticks[0].ms)
            / static_cast<double>(toMs - fromMs);
        // The coarsest step is returned even when its labels do not fit; paintEvent then leaves
        // out labels that would overlap.
        if (spacing >= widest + gap || i + 1 == steps.size())
            return ticks;
    }
    return {};
}

QStringList ResponseChart::TimeLabels() const
{
    QStringList labels;
    for (const Tick& tick : TimeTicks(PlotArea().width()))
        labels.append(tick.label);
    return labels;
}

int ResponseChart::PointAt(int x) const
{
    const QRect plot = PlotArea();
    if (points.empty() || x < plot.left() || x > plot.right())
        return -1;
    int best = -1;
    double distance = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (points[i].visits == 0)
            continue;
        // Measured to the middle of the point's time, where paintEvent draws it. On a tie the
        // earlier point stays.
        const double d = std::abs(XOf(points[i].startMs + period.pointMs / 2, plot) - x);
        if (best < 0 || d < distance) {
            best = static_cast<int>(i);
            distance = d;
        }
    }
    // Only a point near the pointer answers: no more than a few points' width away.
    const double pointWidth = static_cast<double>(plot.width()) * period.pointMs / static_cast<double>(toMs - fromMs);
    // The floor of 8 pixels keeps narrow points reachable: at 2 pixels a point the reach is 8, at
    // 10 pixels it is 20.
    return best >= 0 && distance <= std::max(pointWidth * 2, 8.0) ? best : -1;
}

QString ResponseChart::PointText(const ChartPoint& point) const
{
    const QLocale locale;
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(point.startMs);
    const QDateTime end = QDateTime::fromMSecsSinceEpoch(point.startMs + period.pointMs);
    // The end repeats the date only when it differs from the start's, as it does for a point that
    // ends at midnight.
    const QString when = locale.toString(start, QLocale::ShortFormat) + QStringLiteral(" – ")
        + (start.date() == end.date() ? locale.toString(end.time(), QLocale::ShortFormat)
                                      : locale.toString(end, QLocale::ShortFormat));
    // p95Ms is read whenever averageMs is set, so the two have to be set together.
    const QString figures = point.averageMs ? QStringLiteral("Average %1, 95th percentile %2")
                                                  .arg(MillisecondsText(*point.averageMs), MillisecondsText(*point.p95Ms))
                                            : QStringLiteral("No visit answered");
    QString text = when + QLatin1Char('\n') + figures + QLatin1Char('\n') + VisitsText(point.visits);
    if (point.failures > 0)
        text += QStringLiteral(", %1 failed").arg(point.failures);
    return text;
}

QString ResponseChart::TextAt(int x) const
{
    const int index = PointAt(x);
    return index < 0 ? QString() : PointText(points[static_cast<size_t>(index)]);
}

QString ResponseChart::CurrentText() const
{
    return current < 0 ? QString() : PointText(points[static_cast<size_t>(current)]);
}

void ResponseChart::Select(int index)
{
    // Set before the name is built, because CurrentText reads current.
    current = index;
    // A screen reader reads the name of the focused chart when it changes.
    setAccessibleName(index < 0 ? kName : kName + QStringLiteral(": ") + QString(CurrentText()).replace(QLatin1Char('\n'), QStringLiteral(". ")));
    update();
}

void ResponseChart::keyPressEvent(QKeyEvent* event)
{
    // Indexes of the points that can be selected, in ascending order as the binary searches below
    // need.
    std::vector<int> withVisits;
    for (size_t i = 0; i < points.size(); ++i) {
        if (points[i].visits > 0)
            withVisits.push_back(static_cast<int>(i));
    }
    if (withVisits.empty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // With visits at 2, 5 and 9 and current at 5, next is 9 and previous points at 5 itself, so
    // Key_Left steps one back to 2. With current at -1, next is the first entry.
    const auto next = std::upper_bound(withVisits.begin(), withVisits.end(), current);
    const auto previous = std::lower_bound(withVisits.begin(), withVisits.end(), current);
    switch (event->key()) {
    case Qt::Key_Right:
        Select(next != withVisits.end() ? *next : withVisits.back());
        break;
    case Qt::Key_Left:
        Select(current < 0 ? withVisits.back() : previous != withVisits.begin() ? *(previous - 1) : withVisits.front());
        break;
    case Qt::Key_Home:
        Select(withVisits.front());
        break;
    case Qt::Key_End:
        Select(withVisits.back());
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ResponseChart::mouseMoveEvent(QMouseEvent* event)
{
    const int index = PointAt(event->position().toPoint().x());
    // Avoids a repaint and a new accessible name for each pixel the pointer moves. Away from any
    // point the index is -1, which also clears a point chosen by keyboard.
    if (index != current)
        Select(index);
}

void ResponseChart::leaveEvent(QEvent*)
{
    // The point stepped to by keyboard stays while the chart has the focus.
    if (current >= 0 && !hasFocus())
        Select(-1);
}

void ResponseChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics = fontMetrics();
    const QRect plot = PlotArea();
    const QColor text = palette().color(QPalette::Text);
    QColor grid = text;
    grid.setAlpha(40);
    const QColor average = palette().color(QPalette::Highlight);
    QColor p95 = average;
    p95.setAlpha(150);

    // The outages behind everything else.
    QColor failing = kFailing;
    failing.setAlpha(70);
    for (const OutageRecord& outage : outages) {
        const double left = std::max<double>(plot.left(), XOf(outage.startMs, plot));
        const double right = std::min<double>(plot.right(), XOf(outage.endMs.value_or(nowMs), plot));
        // At least 2 pixels wide, so a short outage stays visible over a long period.
        painter.fillRect(QRectF(left, plot.top(), std::max(2.0, right - left), plot.height()), failing);
    }

    // The milliseconds up the side, with their grid lines.
    painter.setPen(text);
    for (qint64 value = 0; value <= yTop; value += yStep) {
        const double y = YOf(value, plot);
        painter.setPen(QPen(grid, 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(text);
        const QRectF label(0, y - metrics.height() / 2.0, plot.left() - metrics.averageCharWidth(), metrics.height());
        painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, MillisecondsText(value));
    }

    // The times along the bottom, each label centred under its tick and kept inside the widget.
    int lastRight = -1;
    for (const Tick& tick : TimeTicks(plot.width())) {
        const double x = XOf(tick.ms, plot);
        painter.setPen(QPen(grid, 1));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom() + metrics.height() / 4.0));
        const int width = metrics.horizontalAdvance(tick.label);
        // The inner max keeps the upper bound from falling below 0 when the label is wider than
        // the widget; std::clamp requires its bounds in order.
        const int left = std::clamp(static_cast<int>(x) - width / 2, 0, std::max(0, this->width() - width));
        // The grid line is already drawn, so only the label is left out. Clamping at the edges can
        // push labels together even when the spacing fits.
        if (left <= lastRight)
            continue;
        painter.setPen(text);
        painter.drawText(QRect(left, plot.bottom() + metrics.height() / 4, width, metrics.height()), Qt::AlignCenter, tick.label);
        lastRight = left + width + metrics.averageCharWidth();
    }

    if (std::none_of(points.begin(), points.end(), [](const ChartPoint& point) { return point.visits > 0; })) {
        painter.setPen(text);
        painter.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap, emptyText);
    }

    // The two lines, broken where a point has no answered visit.
    const auto drawLine = [&](std::optional<qint64> ChartPoint::*value, const QPen& pen) {
        painter.setPen(pen);
        QPainterPath path;
        bool open = false;
        for (const ChartPoint& point : points) {
            if (!(point.*value)) {
                open = false;
                continue;
            }
            const QPointF at(XOf(point.startMs + period.pointMs / 2, plot), YOf(*(point.*value), plot));
            if (open) {
                path.lineTo(at);
            } else {
                path.moveTo(at);
                path.lineTo(at + QPointF(0.01, 0)); // a lone point still shows as a dot
            }
            open = true;
        }
        // Saved so that the clip ends with this line and does not cut off the legend.
        painter.save();
        painter.setClipRect(plot.adjusted(0, -2, 0, 2));
        // No brush has been set yet, so the path is stroked and not filled; this must come before
        // the setBrush calls below.
        painter.drawPath(path);
        painter.restore();
    };
    const qreal thick = std::max<qreal>(1.5, metrics.height() / 8.0);
    drawLine(&ChartPoint::p95Ms, QPen(p95, thick, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
    drawLine(&ChartPoint::averageMs, QPen(average, thick * 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));

    // The legend across the top.
    {
        int x = plot.left();
        const int y = metrics.height() / 2;
        const int sample = metrics.averageCharWidth() * 4;
        // x is captured by reference, and each entry moves it on past its sample and label, so the
        // calls below run from left to right.
        const auto entry = [&](const QString& label, const auto& drawSample) {
            drawSample(QRect(x, y, sample, metrics.height()));
            x += sample + metrics.averageCharWidth();
            painter.setPen(text);
            painter.drawText(QRect(x, y, metrics.horizontalAdvance(label), metrics.height()), Qt::AlignVCenter, label);
            x += metrics.horizontalAdvance(label) + metrics.averageCharWidth() * 3;
        };
        entry(QStringLiteral("Average"), [&](const QRect& r) {
            painter.setPen(QPen(average, thick * 1.3));
            painter.drawLine(r.left(), r.center().y(), r.right(), r.center().y());
        });
        entry(QStringLiteral("95th percentile"), [&](const QRect& r) {
            painter.setPen(QPen(p95, thick, Qt::DashLine));
            painter.drawLine(r.left(), r.center().y(), r.right(), r.center().y());
        });
        entry(QStringLiteral("Failing"), [&](const QRect& r) { painter.fillRect(r.adjusted(0, 2, 0, -2), failing); });
    }

    // The point under the pointer: a line to it and its figures in a box beside it.
    if (current >= 0) {
        const ChartPoint& point = points[static_cast<size_t>(current)];
        const double x = XOf(point.startMs + period.pointMs / 2, plot);
        painter.setPen(QPen(text, 1, Qt::DotLine));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        // Without an answered visit there is no height for the dot, but the line and the box still
        // show, with the failures.
        if (point.averageMs) {
            painter.setBrush(average);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPointF(x, YOf(*point.averageMs, plot)), thick * 2, thick * 2);
        }
        const QString label = PointText(point);
        QRect box = metrics.boundingRect(QRect(0, 0, width(), height()), Qt::AlignLeft, label)
                        .adjusted(-metrics.averageCharWidth(), -2, metrics.averageCharWidth(), 2);
        const int margin = metrics.averageCharWidth() * 2;
        box.moveTopLeft(QPoint(static_cast<int>(x) + margin, plot.top() + margin));
        // Flips the box to the left of the line when it would pass the plot's right edge.
        if (box.right() > plot.right())
            box.moveRight(static_cast<int>(x) - margin);
        painter.setBrush(palette().toolTipBase());
        painter.setPen(QPen(palette().color(QPalette::ToolTipText), 1));
        painter.drawRect(box);
        painter.drawText(box.adjusted(metrics.averageCharWidth(), 2, 0, 0), Qt::AlignLeft, label);
    }
}
