#pragma once
// Putting one saved entry of a backup set back, for the three restore passes: the host's
// restore copy (Host::restore_copy), which never writes outside the drive that the target
// names and never reads through a link of the set, with the busy cursor while it runs, and
// the box that tells the user when it refused an entry.

#include <optional>
#include <string_view>

#include "backup/set_record.h"
#include "platform/dialogs/forwarding_dialog_port.h"
#include "platform/fs/host.h"
#include "ui/form/context.h"

namespace keldara {

// Forwards every window to the port it wraps and counts the copy's error windows, which are
// all that tells the restore (or the undo set's copy) that an item did not come through.
class CopyErrorCount final : public ForwardingDialogPort {
 public:
  explicit CopyErrorCount(DialogPort& target) : ForwardingDialogPort(target) {}
  int count() const { return count_; }

  void shell_error(const ShellError& error) override {
    ++count_;
    ForwardingDialogPort::shell_error(error);
  }
  bool progress_update(const CopyProgress& progress) override {
    const bool go_on = ForwardingDialogPort::progress_update(progress);
    // Cancel leaves the rest of the entry where it was.
    if (!go_on) ++count_;
    return go_on;
  }

 private:
  int count_ = 0;
};

// The folder of the set a restore reads from: ctx.restore_from when set, else the text of
// txtRestore as it stands.
std::string RestoreSetFolder(const Context& ctx);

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
  PlacedLinks placed_links_;
};

// Copies `item` of the set (a path below the set's folder, "CustomFiles\a.txt") to exactly
// `target`. A failure of the copy itself is shown in the shell's window and not reported;
// only an error in making the call is thrown (Error).
RestoreOutcome RestoreItem(Context& ctx, std::string_view set, std::string_view item, std::string_view target,
                           const RestoreOptions& options = {});

// When the copy refused the entry, tells the user in a box naming `target` and returns true;
// otherwise shows nothing and returns false.
bool ShowRefusal(Context& ctx, std::string_view target, const RestoreOutcome& outcome);

// RestoreItem, then ShowRefusal; an entry that was refused or whose copy showed a failure is
// noted as not restored (NoteNotRestored). Throws as RestoreItem.
void RestoreAndTell(Context& ctx, std::string_view set, std::string_view item, std::string_view target,
                    const RestoreOptions& options = {});

// Adds `target` to ctx.not_restored when the Restore command keeps that list.
void NoteNotRestored(Context& ctx, std::string_view target);

}  // namespace keldara
