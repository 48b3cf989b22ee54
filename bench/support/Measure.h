#pragma once

#include <QByteArray>
#include <QFile>

#include <ctime>

// What the benchmark programs measure of their own process.

// CPU seconds on one of the CPU-time clocks: CLOCK_PROCESS_CPUTIME_ID for the
// whole process, CLOCK_THREAD_CPUTIME_ID for the calling thread.
inline double CpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The process's resident size in MiB, as the kernel reports it.
inline double ResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    return 0;
}
