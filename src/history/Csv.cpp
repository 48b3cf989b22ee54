/*
 * Builds one CSV record: each field is escaped on its own, then the results are joined with commas
 * and ended with CRLF.
 */
#include "history/Csv.h"

namespace {

QString CsvField(QString field)
{
    if (!field.isEmpty() && QStringLiteral("=+-@\t\r'").contains(field.front()))
        field.prepend(QLatin1Char('\''));
    // Checked after the apostrophe is added, so that lands inside the quotes: =1,2 becomes
    // "'=1,2".
    if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) || field.contains(QLatin1Char('\n'))
        || field.contains(QLatin1Char('\r')))
        return QLatin1Char('"') + field.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return field;
}

} // namespace

QString CsvLine(const QStringList& fields)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& field : fields)
        quoted.append(CsvField(field));
    return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}
