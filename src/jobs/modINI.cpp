#include "jobs/modINI.h"

#include <charconv>
#include <cmath>
#include <string>
#include <limits>

namespace modINI {
namespace {

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

int DigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Reads the number at the start of the text. `consumed` becomes the position
// after the last character that belongs to the number (blanks after it included),
// and `digits` tells whether any digit was seen.
double ScanNumber(const QString& text, qsizetype& consumed, bool& digits)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto skipBlanks = [&] {
        while (i < n && IsBlank(text[i]))
            ++i;
    };
    // Only ASCII letters matter to the number syntax.
    const auto peekLower = [&]() -> char16_t {
        const char16_t u = i < n ? text[i].unicode() : u'\0';
        return u >= u'A' && u <= u'Z' ? u + (u'a' - u'A') : u;
    };

    digits = false;
    skipBlanks();
    if (peekLower() == u'&') {
        const qsizetype amp = i++;
        skipBlanks();
        const char16_t kind = peekLower();
        const int base = kind == u'h' ? 16 : kind == u'o' ? 8 : 0;
        if (base == 0) {
            consumed = amp;
            return 0;
        }
        ++i;
        double value = 0;
        for (skipBlanks(); i < n; skipBlanks()) {
            const int digit = DigitValue(text[i]);
            if (digit < 0 || digit >= base)
                break;
            value = value * base + digit;
            digits = true;
            ++i;
        }
        consumed = i;
        return value;
    }

    // Decimal: collect the characters of the number without blanks and let the
    // C library read them.
    std::string number;
    if (peekLower() == u'+' || peekLower() == u'-') {
        number += static_cast<char>(text[i].unicode());
        ++i;
    }
    const auto takeDigits = [&] {
        for (skipBlanks(); i < n && text[i] >= u'0' && text[i] <= u'9'; skipBlanks()) {
            number += static_cast<char>(text[i].unicode());
            digits = true;
            ++i;
        }
    };
    takeDigits();
    if (peekLower() == u'.') {
        number += '.';
        ++i;
        takeDigits();
    }
    qsizetype end = i;
    if (digits && (peekLower() == u'e' || peekLower() == u'd')) {
        std::string exponent = "e";
        ++i;
        skipBlanks();
        if (peekLower() == u'+' || peekLower() == u'-') {
            exponent += static_cast<char>(text[i].unicode());
            ++i;
        }
        bool exponentDigits = false;
        for (skipBlanks(); i < n && text[i] >= u'0' && text[i] <= u'9'; skipBlanks()) {
            exponent += static_cast<char>(text[i].unicode());
            exponentDigits = true;
            ++i;
        }
        if (exponentDigits) {
            number += exponent;
            end = i;
        }
    }
    consumed = end;
    if (!digits)
        return 0;
    // from_chars reads with the C locale's decimal point, whatever the user's locale.
    double value = 0;
    const char* first = number.data();
    if (*first == '+')
        ++first;
    const std::from_chars_result result = std::from_chars(first, number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) // too large for a double, or too small to be told from 0
        return number.find("e-") != std::string::npos ? 0.0 : number.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    return value;
}

} // namespace

QString ReadINI(const ProfileFile& file, const QString& section, const QString& key, const QString& fallback)
{
    return file.Value(section, key).value_or(fallback);
}

void WriteINI(ProfileFile& file, const QString& section, const QString& key, const QString& value)
{
    file.SetValue(section, key, value);
}

double ReadNumber(const QString& text)
{
    qsizetype consumed = 0;
    bool digits = false;
    return ScanNumber(text, consumed, digits);
}

std::optional<qint16> RoundToInteger(double value)
{
    const double rounded = std::nearbyint(value); // the default rounding mode: half to even
    if (!(rounded >= std::numeric_limits<qint16>::min() && rounded <= std::numeric_limits<qint16>::max()))
        return std::nullopt;
    return static_cast<qint16>(rounded);
}

std::optional<qint16> ReadInteger(const QString& text)
{
    return RoundToInteger(ReadNumber(text));
}

std::optional<bool> ReadBoolean(const QString& text)
{
    const QString word = text.trimmed();
    if (word.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (word.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    qsizetype consumed = 0;
    bool digits = false;
    const double value = ScanNumber(text, consumed, digits);
    if (!digits || consumed != text.size())
        return std::nullopt;
    return value != 0;
}

QString BooleanText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace modINI
