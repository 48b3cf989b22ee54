#include "editor/Readout.h"

QString CountdownReadout(qint16 random)
{
    if (random == 0)
        return QStringLiteral("<no intervals set>");
    return QString::number(random) + QStringLiteral(" Min");
}
