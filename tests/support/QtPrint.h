#pragma once

#include <QString>

#include <ostream>

// GoogleTest prints Qt's text as text, not as bytes, in its failure messages
// (QStringList included, as a container of QString).
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
