/*
 * Keeps the installed JobViews behind an atomic pointer, with do-nothing views standing in
 * whenever none are installed.
 */
#include "state/job_views.h"

#include <atomic>

namespace {
JobViews no_views;
std::atomic<JobViews*> installed{&no_views};
}  // namespace

JobViews& job_views() { return *installed.load(std::memory_order_acquire); }

JobViews* install_job_views(JobViews* views) {
    JobViews* previous = installed.exchange(views ? views : &no_views, std::memory_order_acq_rel);
    return previous == &no_views ? nullptr : previous;
}
