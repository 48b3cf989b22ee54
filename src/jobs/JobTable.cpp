/*
 * Keeps at least one slot in the vector through resets, additions and removals, so first and last
 * slot always exist.
 */
#include "jobs/JobTable.h"

void JobTable::Reset()
{
    slots_.assign(1, Job{});
}

Job& JobTable::SlotForNewJob()
{
    if (slots_.back().activated)
        slots_.emplace_back();
    return slots_.back();
}

void JobTable::RemoveRow(int k)
{
    if (!HasSlot(k))
        return;
    if (slots_.size() == 1) {
        slots_.front() = Job{};
        return;
    }
    slots_.erase(slots_.begin() + k);
}
