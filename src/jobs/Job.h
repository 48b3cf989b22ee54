#pragma once

#include <QString>
#include <QtGlobal>

// One job: a web address visited again and again, each time after a random
// number of whole minutes drawn between `lower` and `upper`.
struct Job {
    QString url;
    bool enabled = false;
    qint16 lower = 0;
    qint16 upper = 0;
    qint16 random = 0;      // minutes left until the next visit
    bool activated = false; // the slot holds a job; false only in the spare slot of an empty table

    friend bool operator==(const Job&, const Job&) = default;
};
