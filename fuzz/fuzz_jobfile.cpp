// Any bytes as a job file: parsing never crashes, and whatever loads saves and
// loads back to the same table. A table without jobs saves its options alone,
// so what its spare slot held from the file is not kept.
#include "jobs/JobFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const IntervalDraw draw = [](qint16 lower, qint16) { return lower; };
    JobTable table;
    const LoadReport report = ReadJobs(ProfileFile::Parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))), table, draw);
    // Every slot has its row; with no rows the table keeps its one spare slot.
    const bool shapeHolds = report.rows.isEmpty() ? table.Count() == 1 && !table.HasJobs()
                                                  : report.rows.size() >= table.Count();
    if (!shapeHolds)
        std::abort();

    JobTable reloaded;
    ReadJobs(ProfileFile::Parse(JobFileText(table, true)), reloaded, draw);
    const bool same = table.HasJobs() ? reloaded == table : !reloaded.HasJobs() && reloaded.Notify() == table.Notify();
    if (!same)
        std::abort();
    return 0;
}
