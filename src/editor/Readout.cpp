#include "editor/Readout.h"

QString CountdownReadout(qint16 random)
{
    if (random == 0)
        return QStringLiteral("<no intervals set>");
    return MinutesReadout(random);
}

QString MinutesReadout(qint16 minutes)
{
    return QString::number(minutes) + QStringLiteral(" Min");
}
