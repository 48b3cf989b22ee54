#pragma once

#include "jobs/ProfileFile.h"

#include <QString>

#include <optional>

namespace modINI {

// The value of key in section, or the default when the section or the key is
// missing; an empty value reads as empty. Values come back whole, whatever their length.
QString ReadINI(const ProfileFile& file, const QString& section, const QString& key, const QString& fallback);

// Sets key in section, creating what is missing and replacing a value in place.
void WriteINI(ProfileFile& file, const QString& section, const QString& key, const QString& value);

// The number that the text begins with: optional sign, digits, decimal point
// and exponent, blanks skipped anywhere; &H and &O give hexadecimal and octal.
// Text that begins with no number reads as 0.
double ReadNumber(const QString& text);

// ReadNumber rounded half to even; nothing when the result leaves -32768..32767.
std::optional<qint16> ReadInteger(const QString& text);

// Rounds half to even; nothing when the result leaves -32768..32767.
std::optional<qint16> RoundToInteger(double value);

// True and False in any letter case, or a number (0 is false, any other true);
// nothing for any other text, the empty text included.
std::optional<bool> ReadBoolean(const QString& text);

// The words True and False.
QString BooleanText(bool value);

} // namespace modINI
