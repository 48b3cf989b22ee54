#pragma once

#include <QString>

// The countdown readout of a job's minutes left: "<no intervals set>" for 0,
// otherwise the signed number followed by " Min".
QString CountdownReadout(qint16 random);
