#pragma once
// Whether a new set fits. Before the rotation deletes anything, a run compares what the new
// set will copy with the room left on the destination's disk plus what the rotation frees
// (the set it retires or replaces, and working folders of a killed run). When it does not fit,
// the run says so and changes nothing, instead of deleting a good set for a copy that the
// full disk would stop half-way. When the run reuses a set (set_reuse.h), what it needs is
// only what the files that changed take beyond their old copies, plus the largest of them
// (its old copy goes only once the new one is whole), and what it frees first is what that set
// holds at its top levels that the new one will not.

#include <cstdint>
#include <string>
#include <string_view>

#include "backup/backup_sets.h"
#include "backup/set_reuse.h"
#include "platform/dialogs/dialog_port.h"
#include "ui/form/context.h"

namespace keldara {

struct Room {
  std::uint64_t needed = 0;  // what the new set will take
  std::uint64_t free = 0;    // the disk's room plus what the rotation frees
  bool known = true;         // false when the disk's room cannot be read: the run goes on
  bool fits() const { return !known || needed <= free; }
};

// What the new set will copy: the checked system files and the checked entries of the file and
// folder lists, each file counted by its size or the space it takes on its disk, whichever is
// more, plus a little for the set's folders, index files and marker. Blocks a copy may share
// with its source are not counted off. Sources that do not exist count nothing (the copy
// reports them). With `reused`, files count as Host::size_to_bring_in_line counts them.
// Reads the working state; never throws an Error.
std::uint64_t SpaceForNewSet(Context& ctx, const ReusedSet* reused = nullptr);

// The room for a new set under `destination` (with its closing backslash) once `plan` has run;
// `reused` is the set it reuses, if any (ReusedSetFolder).
Room RoomForNewSet(Context& ctx, std::string_view destination, const RotationPlan& plan,
                   const ReusedSet* reused = nullptr);

// A size as a person reads it: "512 bytes", "1.5 KB", "230.0 MB", "2.1 GB" (1 KB = 1024 bytes).
std::string HumanSize(std::uint64_t bytes);

// The message of a run that stops because the new set does not fit.
MessageBox NoRoomBox(std::string_view destination, const Room& room);

}  // namespace keldara
