// Any bytes as a job list to import (a paste or a file): reading never
// crashes, no address found holds a control character or is no web address,
// and the jobs it gives export and import back the same.
#include "editor/JobImport.h"
#include "jobs/UrlText.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ImportFound found = ParseImport(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), {});
    for (const ImportedJob& job : found.jobs) {
        if (HoldsControlCharacter(job.url) || !WebUrl(job.url))
            std::abort();
    }
    JobTable table;
    const auto draw = [](qint16 lower, qint16) { return lower; };
    if (AddImportedJobs(table, 0, found.jobs, {}, draw))
        return 0; // bounds the wrong way round with the defaults: refused, nothing added
    QList<ImportedJob> saved;
    for (const Job& job : table) {
        if (job.activated)
            saved.append({job.url, job.enabled, job.lower, job.upper});
    }
    if (ParseImport(JobsCsv(table), {}).jobs != saved)
        std::abort();
    return 0;
}
