/*
 * Checks the help and about texts line by line: how lines are joined, how many there are and what
 * the fixed ones say.
 */
#include "desktop/HelpTexts.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Splits at the complete pair only, so a lone line feed or carriage return stays inside a line,
// where the first test finds it. Two pairs in a row give an empty line.
QStringList Lines(const QString& text)
{
    return text.split(QStringLiteral("\r\n"));
}

TEST(HelpTexts, LinesAreJoinedByCrLfWithNoneAfterTheLast)
{
    for (const QString& text : {HelpText(), AboutText()}) {
        EXPECT_FALSE(text.endsWith(u'\n'));
        // No line holds a stray line feed or carriage return of its own.
        for (const QString& line : Lines(text))
            EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r')) << qPrintable(line);
    }
}

TEST(HelpTexts, HelpHasThirteenLinesWithTwoHeadingBlocks)
{
    const QStringList lines = Lines(HelpText());
    // Stops the test on a wrong count, because the indexes below reach up to 12.
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines[0], QStringLiteral("*** General ***"));
    EXPECT_EQ(lines[3], QString());
    EXPECT_EQ(lines[4], QStringLiteral("*** Parameters ***"));
    EXPECT_EQ(lines[12], QStringLiteral("Save Changes: Must use this to save any changes made."));
}

TEST(HelpTexts, AboutEndsWithTheOwnershipNotice)
{
    const QStringList expected = {
        QStringLiteral("*** License/Disclaimer ***"),
        QString(),
        QString(),
        QStringLiteral("*** Copyright ***"),
        QStringLiteral("Copyright (C) 2026 The Tolvar developers"),
    };
    EXPECT_EQ(Lines(AboutText()), expected);
}

} // namespace
