#pragma once
// Putting one saved entry of a backup set back, for the three restore passes: the host's
// restore copy (Host::restore_copy), which never writes outside the drive that the target
// names and never reads through a link of the set, with the busy cursor while it runs, and
// the box that tells the user when it refused an entry.

#include <optional>
#include <string_view>

#include "backup/set_record.h"
#include "platform/fs/host.h"
#include "ui/form/context.h"

namespace keldara {

// One Restore command's view of the chosen set's record: while it lives, RestoreItem gives back
// the attributes the set recorded (where the set has a record) and gathers the attributes the
// target's disk would not keep, which Tell then says in one box.
class RestoreAttributes {
 public:
  explicit RestoreAttributes(Context& ctx);
  ~RestoreAttributes();
  RestoreAttributes(const RestoreAttributes&) = delete;
  RestoreAttributes& operator=(const RestoreAttributes&) = delete;
  void Tell();

 private:
  Context& ctx_;
  std::optional<SetRecord> record_;
  AttributeLosses losses_;
};

// Copies `item` of the set (a path below the set's folder, "CustomFiles\a.txt") to exactly
// `target`. A failure of the copy itself is shown in the shell's window and not reported;
// only an error in making the call is thrown (Error).
RestoreOutcome RestoreItem(Context& ctx, std::string_view set, std::string_view item, std::string_view target,
                           const RestoreOptions& options = {});

// When the copy refused the entry, tells the user in a box naming `target` and returns true;
// otherwise shows nothing and returns false.
bool ShowRefusal(Context& ctx, std::string_view target, const RestoreOutcome& outcome);

}  // namespace keldara
