#pragma once

#include <QString>

// The countdown readout of a job's minutes left: "<no intervals set>" for 0,
// otherwise MinutesReadout.
QString CountdownReadout(qint16 random);

// The signed number of minutes followed by " Min", 0 included; Save Changes
// shows a fresh draw this way.
QString MinutesReadout(qint16 minutes);
