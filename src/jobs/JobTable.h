#pragma once

#include "jobs/Job.h"

#include <vector>

// The job table: slot k holds the job shown in row k of the job list.
// With no jobs it keeps exactly one spare slot that is not activated.
class JobTable final {
public:
    // Row numbers are signed 16-bit, so the table never holds more jobs than this.
    static constexpr int kMaxJobs = 32767;

    JobTable() { Reset(); }

    // The table becomes one fresh slot; the options stay as they are.
    void Reset();

    // The slot that receives a new job: a fresh slot is appended only when the
    // last slot is activated; either way the last slot is returned.
    Job& SlotForNewJob();

    // The slot of row k; k must be below Count().
    Job& Slot(int k) { return slots_[static_cast<size_t>(k)]; }
    const Job& Slot(int k) const { return slots_[static_cast<size_t>(k)]; }
    bool HasSlot(int k) const { return k >= 0 && k < Count(); }

    // Removes row k: later slots move down one place; the only slot is cleared instead.
    void RemoveRow(int k);

    // The number of slots (the highest index plus one).
    int Count() const { return static_cast<int>(slots_.size()); }

    // Holds at least one job (slot 0 is activated).
    bool HasJobs() const { return slots_.front().activated; }

    // Walk: the slots in index order.
    auto begin() { return slots_.begin(); }
    auto end() { return slots_.end(); }
    auto begin() const { return slots_.begin(); }
    auto end() const { return slots_.end(); }

    // Whether the user is told when jobs start failing or recover ("Notify When
    // Jobs Fail"); kept in the job file with the jobs. On unless the file says off.
    bool Notify() const { return notify_; }
    void SetNotify(bool on) { notify_ = on; }

    friend bool operator==(const JobTable&, const JobTable&) = default;

private:
    std::vector<Job> slots_;
    bool notify_ = true;
};
