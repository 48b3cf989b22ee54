#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// How a job's visits went since start-up; the job file does not keep it.
struct JobHealth {
    enum class State {
        None,     // not visited since start-up
        Answered, // the last visit got a status below 400
        Failed,   // the last visit failed
    };
    State state = State::None;
    int failuresInRow = 0;   // while failed: the visits that failed one after the other
    QDateTime failingSince;  // while failed: the time of the first of them
    bool failingUntold = false; // while failed: the user was not told, since the job was disabled then

    friend bool operator==(const JobHealth&, const JobHealth&) = default;
};

// One job: a web address visited again and again, each time after a random
// number of whole minutes drawn between `lower` and `upper`.
struct Job {
    QString url;
    bool enabled = false;
    qint16 lower = 0;
    qint16 upper = 0;
    qint16 random = 0;      // minutes left until the next visit
    bool activated = false; // the slot holds a job; false only in the spare slot of an empty table
    JobHealth health;

    friend bool operator==(const Job&, const Job&) = default;
};
