/*
 * Builds the Help and About texts from lists of lines, one list item per line. Both go through
 * JoinLines, which alone decides the line break.
 */
#include "desktop/HelpTexts.h"

#include <QStringList>

namespace {

// The break goes between items only: n items get n - 1 breaks, and an empty item still counts as a
// line. AboutText's five items thus get four breaks, three of them in a row after the first
// heading, which show as two blank lines.
QString JoinLines(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace

QString HelpText()
{
    return JoinLines({
        QStringLiteral("*** General ***"),
        QStringLiteral("Tolvar will randomly execute 'visit' url's between a minimum and maximum setting in minutes."),
        QStringLiteral("Parameters may be adjusted independantly for each URL."),
        QString(),
        QStringLiteral("*** Parameters ***"),
        QStringLiteral("Job List: List of URL's to execute. Click on a url to adjust Job Properties."),
        QStringLiteral("URL field: Type in url here."),
        QStringLiteral("Add: Adds url to Job list."),
        QStringLiteral("Delete: Deletes selected url from job list."),
        QStringLiteral("Enabled: Toggle on or off without needing to delete url."),
        QStringLiteral("Interval: Adjust variable range of minimum time to a maximum time to execute url - in minutes."),
        QStringLiteral("Time until next vist: Visual readout of next execution."),
        QStringLiteral("Save Changes: Must use this to save any changes made."),
    });
}

QString AboutText()
{
    return JoinLines({
        QStringLiteral("*** License/Disclaimer ***"),
        QString(), // the disclaimer line is empty
        QString(),
        QStringLiteral("*** Copyright ***"),
        QStringLiteral("Copyright (C) 2026 The Tolvar developers"),
    });
}
