#include "jobs/modINI.h"

#include <QList>

#include <gtest/gtest.h>

#include <cmath>

using namespace modINI;

namespace {

TEST(NumberRule, ReadsTheLeadingNumberRoundedHalfToEven)
{
    struct Case {
        QString text;
        std::optional<qint16> expected; // nothing: overflow
    };
    const QList<Case> cases = {
        {"2.5", 2}, {"3.5", 4}, {"-2.5", -2}, {"0.5", 0}, {"1.5", 2}, {".5", 0},
        {"7abc", 7}, {"abc", 0}, {"", 0}, {"  ", 0}, {"+5", 5}, {"-", 0},
        {" - 1 2 ", -12}, {"\t12", 12}, {"10 min", 10}, {"1 0", 10},
        {"1e3", 1000}, {"1.5E1", 15}, {"1d2", 100}, {"2e", 2}, {"2e+", 2}, {"1e-999", 0},
        {"&H1F", 31}, {"&h 1f", 31}, {"&O17", 15}, {"&o18", 1}, {"&HZ", 0}, {"&X1", 0}, {"&", 0},
        {"32767", 32767}, {"-32768", -32768}, {"-32768.5", -32768}, {"32766.5", 32766},
        {"32768", std::nullopt}, {"32767.5", std::nullopt}, {"-32769", std::nullopt},
        {"1e999", std::nullopt}, {"-1e999", std::nullopt}, {"&H8000", std::nullopt},
    };
    for (const Case& test : cases)
        EXPECT_EQ(ReadInteger(test.text), test.expected) << '"' << test.text.toStdString() << '"';
}

TEST(NumberRule, KeepsTheFractionBeforeRounding)
{
    EXPECT_DOUBLE_EQ(ReadNumber("2.6"), 2.6);
    EXPECT_DOUBLE_EQ(ReadNumber("-0.25e1x"), -2.5);
}

TEST(BooleanRule, ReadsWordsInAnyCaseAndNumbers)
{
    struct Case {
        QString text;
        std::optional<bool> expected; // nothing: conversion error
    };
    const QList<Case> cases = {
        {"True", true}, {"TRUE", true}, {"false", false}, {" False ", false},
        {"1", true}, {"0", false}, {"-1", true}, {"0.0", false}, {" 2.5 ", true}, {"&H0", false},
        {"yes", std::nullopt}, {"", std::nullopt}, {"1x", std::nullopt}, {"truee", std::nullopt},
    };
    for (const Case& test : cases)
        EXPECT_EQ(ReadBoolean(test.text), test.expected) << '"' << test.text.toStdString() << '"';
    EXPECT_EQ(BooleanText(true), "True");
    EXPECT_EQ(BooleanText(false), "False");
}

TEST(ReadINI, FindsNamesInAnyCaseAndFallsBackToTheDefault)
{
    const ProfileFile file = ProfileFile::Parse("[Job0]\r\nURL=http://a/?x=1&y=2\r\nempty=\r\n"
                                                "  spaced  =  value with blanks  \r\n[OPTIONS]\njobs=3\n");
    struct Case {
        QString section, key, fallback, expected;
    };
    const QList<Case> cases = {
        {"job0", "url", "d", "http://a/?x=1&y=2"},
        {"JOB0", "Url", "d", "http://a/?x=1&y=2"},
        {"Options", "JOBS", "1", "3"},
        {"Job0", "empty", "d", ""},
        {"Job0", "spaced", "d", "value with blanks"},
        {"Job0", "missing", "d", "d"},
        {"Job1", "url", "", ""},
        {"Job1", "url", QString(120, 'x'), QString(120, 'x')},
    };
    for (const Case& test : cases)
        EXPECT_EQ(ReadINI(file, test.section, test.key, test.fallback), test.expected)
            << test.section.toStdString() << '/' << test.key.toStdString();
}

TEST(ProfileFile, IgnoresLinesThatAreNeitherSectionsNorKeys)
{
    const ProfileFile file = ProfileFile::Parse("orphan=1\n; note\ngarbage\n[A]\nno equals\n=nokey\nk=v\nk=second\n[a]\nj=2\n");
    EXPECT_EQ(file.Value(u"A", u"orphan"), std::nullopt);
    EXPECT_EQ(file.Value(u"A", u"k"), "v") << "the first of two equal keys counts";
    EXPECT_EQ(file.Value(u"A", u"j"), "2") << "a repeated section continues the first";
}

TEST(ProfileFile, ReadsLatin1WhereTheBytesAreNotUtf8)
{
    const ProfileFile file = ProfileFile::Parse("[A]\nutf8=caf\xC3\xA9\nlatin1=caf\xE9\n");
    EXPECT_EQ(file.Value(u"A", u"utf8"), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(file.Value(u"A", u"latin1"), QString::fromUtf8("caf\xC3\xA9"));
}

TEST(WriteINI, AppendsNewNamesAtTheEndAndReplacesValuesInPlace)
{
    ProfileFile file = ProfileFile::Parse("[One]\r\na=1\r\nb=2\r\n[Two]\r\nc=3\r\n");
    WriteINI(file, "one", "A", "10");
    WriteINI(file, "One", "z", "26");
    WriteINI(file, "Three", "d", "4");
    EXPECT_EQ(file.Serialize(), "[One]\r\na=10\r\nb=2\r\nz=26\r\n[Two]\r\nc=3\r\n[Three]\r\nd=4\r\n");
}

TEST(WriteINI, KeepsBlanksAndQuotesAtTheEdgesOfAValue)
{
    const QList<QString> values = {"   ", " lead", "trail ", "\"quoted\"", "\"", "a\"b\"", "x=y=z", ""};
    ProfileFile file;
    for (qsizetype i = 0; i < values.size(); ++i)
        WriteINI(file, "S", QString::number(i), values[i]);
    const ProfileFile reread = ProfileFile::Parse(file.Serialize());
    for (qsizetype i = 0; i < values.size(); ++i)
        EXPECT_EQ(reread.Value(u"S", QString::number(i)), values[i]) << '[' << values[i].toStdString() << ']';
}

} // namespace
