/*
 * Builds the desktop program's QIcons from PNG resources, from the icon theme and, for the trouble
 * icon, by painting a warning mark onto each size of the program icon.
 */
#include "desktop/ProgramIcon.h"

#include <QPainter>

namespace {

constexpr int kProgramIconSizes[] = {16, 22, 24, 32, 48, 64};

// One of our icons, drawn at 16 and 32 pixels.
QIcon BuiltInIcon(const QString& name)
{
    QIcon icon;
    for (int size : {16, 32})
        icon.addFile(QStringLiteral(":/icons/%1-%2.png").arg(name).arg(size), QSize(size, size));
    return icon;
}

} // namespace

QIcon ProgramIcon()
{
    // The resource lives in a static library: this reference keeps it linked in.
    Q_INIT_RESOURCE(tolvar);
    QIcon icon;
    for (int size : kProgramIconSizes)
        icon.addFile(QStringLiteral(":/icons/tolvar-%1.png").arg(size), QSize(size, size));
    return icon;
}

QIcon TroubleIcon()
{
    const QIcon program = ProgramIcon();
    const QIcon mark = QIcon::fromTheme(QStringLiteral("dialog-warning"), BuiltInIcon(QStringLiteral("warning-mark")));
    QIcon marked;
    for (int size : kProgramIconSizes) {
        QPixmap pixmap = program.pixmap(QSize(size, size), 1.0);
        // Five eighths of the icon, rounded to the nearest pixel: 16 gives 84 / 8 = 10, and 22
        // gives 114 / 8 = 14.
        const int markSize = (size * 5 + 4) / 8;
        // The temporary painter ends with this statement, so the pixmap is finished before
        // addPixmap takes it.
        QPainter(&pixmap).drawPixmap(size - markSize, size - markSize, mark.pixmap(QSize(markSize, markSize), 1.0));
        marked.addPixmap(pixmap);
    }
    return marked;
}

QIcon JobStateIcon(JobHealth::State state)
{
    switch (state) {
    case JobHealth::State::Answered:
        return QIcon::fromTheme(QStringLiteral("emblem-default"), BuiltInIcon(QStringLiteral("state-answered")));
    case JobHealth::State::Failed:
        return QIcon::fromTheme(QStringLiteral("dialog-error"), BuiltInIcon(QStringLiteral("state-failed")));
    case JobHealth::State::None:
        break;
    }
    QPixmap blank(16, 16);
    // A new QPixmap holds undefined pixels until it is filled.
    blank.fill(Qt::transparent);
    return QIcon(blank);
}
