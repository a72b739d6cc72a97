#pragma once
// CopyProgressMeter: the shell copy's progress window. It keeps the counts of what was copied,
// opens the window through the dialog port once the copy has run for `delay`, and then
// shows the counts every `interval` while the copy asks. The copier checks due() between
// items and between pieces of a file, which costs a clock read; only when an update is due
// does it name the current item and call show().
//
// The totals are the copier's business: counting a tree costs a walk over it, which is only
// worth it for a copy that turned out to be long, so the copier counts when begun() is first
// needed and hands the result to set_totals(). Until then CopyProgress::totals_known is false,
// the totals are 0 and no time left is estimated, so a window shows only what was done.

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/dialogs/dialog_port.h"

namespace keldara {

class CopyProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;

  CopyProgressMeter(DialogPort& dialogs, std::string title, Clock::duration delay, Clock::duration interval);
  // Closes the window when it was opened.
  ~CopyProgressMeter();
  CopyProgressMeter(const CopyProgressMeter&) = delete;
  CopyProgressMeter& operator=(const CopyProgressMeter&) = delete;

  // True when the window should open or show new counts.
  bool due() const { return Clock::now() >= next_update_; }
  bool begun() const { return begun_; }

  // Opens the window the first time, then shows the counts with `current_item`. Returns false
  // when the user pressed Cancel; the copy then stops.
  bool show(const std::string& current_item);

  void set_totals(std::uint64_t items, std::uint64_t bytes);
  void add_item() { ++progress_.items_done; }
  void add_bytes(std::uint64_t bytes) { progress_.bytes_done += bytes; }

  // Closes the window when it was opened; later calls do nothing.
  void finish();

 private:
  double seconds_left(Clock::time_point now) const;

  DialogPort& dialogs_;
  std::string title_;
  Clock::duration interval_;
  Clock::time_point started_;
  Clock::time_point next_update_;
  bool begun_ = false;
  bool finished_ = false;
  CopyProgress progress_;
};

}  // namespace keldara
