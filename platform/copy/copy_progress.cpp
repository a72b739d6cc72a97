/*
 * Keeps the copy's counts in progress_ and shows them through the dialog port. show() opens the
 * window on its first call, sends the counts with a time-left estimate and moves the next due time
 * on by interval_. finish() closes the window at most once, and the destructor calls it.
 */
#include "platform/copy/copy_progress.h"

#include <algorithm>
#include <utility>

namespace keldara {

CopyProgressMeter::CopyProgressMeter(DialogPort& dialogs, std::string title, Clock::duration delay,
                                     Clock::duration interval)
    : dialogs_(dialogs),
      title_(std::move(title)),
      interval_(interval),
      started_(Clock::now()),
      next_update_(started_ + delay) {}

CopyProgressMeter::~CopyProgressMeter() {
  finish();
}

bool CopyProgressMeter::show(const std::string& current_item) {
  if (!begun_) {
    begun_ = true;
    dialogs_.progress_begin(title_);
  }
  const Clock::time_point now = Clock::now();
  progress_.current_item = current_item;
  progress_.seconds_left = seconds_left(now);
  next_update_ = now + interval_;
  return dialogs_.progress_update(progress_);
}

void CopyProgressMeter::set_totals(std::uint64_t items, std::uint64_t bytes) {
  progress_.items_total = items;
  progress_.bytes_total = bytes;
  progress_.totals_known = true;
}

void CopyProgressMeter::finish() {
  if (begun_ && !finished_) dialogs_.progress_end();
  finished_ = true;
}

double CopyProgressMeter::seconds_left(Clock::time_point now) const {
  if (!progress_.totals_known) return 0;
  // The share done so far, by bytes where there are any (they dominate the time), else by items.
  double share = 0;
  if (progress_.bytes_total > 0) {
    share = static_cast<double>(progress_.bytes_done) / static_cast<double>(progress_.bytes_total);
  } else if (progress_.items_total > 0) {
    share = static_cast<double>(progress_.items_done) / static_cast<double>(progress_.items_total);
  }
  if (share <= 0) return 0;  // unknown
  share = std::min(share, 1.0);
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  // Elapsed time is scaled by what is left over what is done: 30 s elapsed at a share of 0.25
  // gives 30 × 0.75 / 0.25 = 90 s left.
  return elapsed * (1 - share) / share;
}

}  // namespace keldara
