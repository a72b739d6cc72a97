#include "backup/set_verify.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <unordered_set>

#include "backup/backup_run.h"
#include "backup/backup_sets.h"
#include "backup/file_operations.h"
#include "backup/set_record.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/base/windows_path_text.h"
#include "platform/copy/copy_progress.h"
#include "platform/copy/temp_file.h"
#include "platform/fs/host.h"

namespace keldara {
namespace {

constexpr std::string_view kVerifiedHeader = "Keldara verification 1";
// The program's own files in a set's folder (its record, marker and the like) are not copies.
constexpr std::string_view kOwnFilePrefix = ".keldara_";

// Reads a set back and holds it against its record.
class SetChecker final : public TreeReading {
 public:
  SetChecker(const SetRecord& record, std::string set, CopyProgressMeter& meter, SetVerification& result)
      : record_(record), set_(std::move(set)), meter_(meter), result_(result) {}

  bool entry(std::string_view path, Kind kind) override {
    if (path.find('\\') == std::string_view::npos &&
        path.substr(0, kOwnFilePrefix.size()) == kOwnFilePrefix) {
      return false;
    }
    // What a write of the program's own that was cut short left (a kill while it wrote the
    // result of a check) is no copy and no damage; the next write in its folder removes it.
    const std::size_t last = path.rfind('\\');
    if (kind == Kind::kFile &&
        is_temporary_name(last == std::string_view::npos ? path : path.substr(last + 1))) {
      ++result_.leftovers;
      return false;
    }
    std::string key = SetRecord::KeyOf(path);
    const auto found = record_.entries().find(key);
    const RecordedEntry* recorded = found == record_.entries().end() ? nullptr : &found->second;
    if (recorded != nullptr) seen_.insert(std::move(key));
    current_ = path;
    switch (kind) {
      case Kind::kFolder:
        // Folders the run made itself (SysFiles, CustomFiles, ...) are not in the record.
        if (recorded == nullptr || recorded->folder) return true;
        find(VerifyFinding::Kind::kChanged, path);
        return false;
      case Kind::kFile:
        if (recorded == nullptr) {
          find(VerifyFinding::Kind::kNotInRecord, path);
          return false;
        }
        if (recorded->folder) {
          find(VerifyFinding::Kind::kChanged, path);
          return false;
        }
        return true;
      case Kind::kLink:
        // A link inside a saved folder is saved as a link and has no record of its own; one
        // where a saved file or folder belongs has taken its place.
        if (recorded != nullptr) find(VerifyFinding::Kind::kChanged, path);
        return false;
      case Kind::kOther:
        find(recorded != nullptr ? VerifyFinding::Kind::kChanged : VerifyFinding::Kind::kNotInRecord, path);
        return false;
    }
    return false;
  }

  void content(std::string_view path, const FileContent& content, int error) override {
    meter_.add_item();
    if (error != 0) {
      find(VerifyFinding::Kind::kUnreadable, path, error);
      return;
    }
    ++result_.files;
    result_.bytes += content.size;
    const RecordedEntry* recorded = record_.entry_of(path);
    if (recorded == nullptr || !recorded->checksum || *recorded->checksum != content.checksum ||
        static_cast<std::uint64_t>(recorded->size) != content.size) {
      find(VerifyFinding::Kind::kChanged, path);
    }
  }

  void unlisted(std::string_view path, int error) override {
    find(VerifyFinding::Kind::kUnreadable, path, error);
  }

  bool progress(std::uint64_t bytes) override {
    meter_.add_bytes(bytes);
    if (!meter_.due()) return true;
    cancelled_ = !meter_.show(WithClosingBackslash(set_) + current_);
    return !cancelled_;
  }

  // The entries of the record that the walk never met.
  void find_missing() {
    for (const auto& [key, recorded] : record_.entries()) {
      if (seen_.count(key) == 0) find(VerifyFinding::Kind::kMissing, recorded.path);
    }
  }

  bool cancelled() const { return cancelled_; }

 private:
  void find(VerifyFinding::Kind kind, std::string_view path, int error = 0) {
    result_.findings.push_back(VerifyFinding{kind, std::string(path), error});
  }

  const SetRecord& record_;
  std::string set_;
  CopyProgressMeter& meter_;
  SetVerification& result_;
  std::unordered_set<std::string> seen_;
  std::string current_;
  bool cancelled_ = false;
};

std::string verified_text(const SetRecord& record, std::int64_t at_ns, const SetVerification& verification) {
  std::string text(kVerifiedHeader);
  text += "\r\nrecord " + std::to_string(record.made_ns()) + "\r\nat " + std::to_string(at_ns) +
          "\r\nfiles " + std::to_string(verification.files) + " bytes " + std::to_string(verification.bytes) +
          " findings " + std::to_string(verification.findings.size()) + "\r\n";
  return text;
}

template <class Number>
bool take_number(std::string_view& text, std::string_view name, Number& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  if (text.substr(0, name.size()) != name) return false;
  text.remove_prefix(name.size());
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

// The last check recorded beside a record made at `made_ns`; nullopt when there is none, or
// when it speaks of another record.
std::optional<SetState::Check> read_last_check(Context& ctx, std::string_view set, std::int64_t made_ns) {
  auto text = ctx.host.read_file(WithClosingBackslash(set) + std::string(kVerifiedRecord));
  if (!text.ok()) return std::nullopt;
  std::string_view rest = text.value();
  if (rest.substr(0, kVerifiedHeader.size()) != kVerifiedHeader) return std::nullopt;
  rest.remove_prefix(kVerifiedHeader.size());
  std::int64_t record_ns = 0;
  std::uint64_t bytes = 0;
  SetState::Check check;
  if (!take_number(rest, "record", record_ns) || !take_number(rest, "at", check.at_ns) ||
      !take_number(rest, "files", check.files) || !take_number(rest, "bytes", bytes) ||
      !take_number(rest, "findings", check.findings) || record_ns != made_ns) {
    return std::nullopt;
  }
  return check;
}

std::string finding_text(const VerifyFinding& finding) {
  switch (finding.kind) {
    case VerifyFinding::Kind::kChanged:
      return "changed: " + shown_name(finding.item);
    case VerifyFinding::Kind::kMissing:
      return "missing: " + shown_name(finding.item);
    case VerifyFinding::Kind::kUnreadable:
      return "unreadable (" + Error::from_errno(finding.error).description() +
             "): " + shown_name(finding.item);
    case VerifyFinding::Kind::kNotInRecord:
      return "not in the record: " + shown_name(finding.item);
  }
  return shown_name(finding.item);
}

}  // namespace

SetVerification VerifySet(Context& ctx, std::string_view set_text) {
  SetVerification verification;
  std::string_view set = set_text;
  while (set.size() > 1 && set.back() == '\\') set.remove_suffix(1);
  // A file system that cannot lock leaves the check unguarded, as it leaves the runs.
  std::unique_ptr<FolderLock> lock;
  if (const auto split = split_at_last_separator(set, PathSeparators::kBackslash)) {
    auto locked = ctx.host.lock_folder(set.substr(0, split->parent.size() + 1), kDestinationLockWait);
    if (locked.ok() && !locked.value()) {
      verification.result = SetVerification::Result::kBusy;
      return verification;
    }
    if (locked.ok()) lock = std::move(locked.value());
  }
  if (!ctx.host.folder_exists(set)) return verification;
  if (!IsSetComplete(ctx, set)) {
    verification.result = SetVerification::Result::kIncomplete;
    return verification;
  }
  const std::string record_path = WithClosingBackslash(set) + std::string(kSetRecord);
  if (!ctx.host.attributes(record_path).ok()) {
    verification.result = SetVerification::Result::kNotVerifiable;
    return verification;
  }
  // A record the disk will not give (an I/O error, no right to read it) says nothing of the
  // copies: the set could not be checked. One that is no file, or does not read whole, is
  // damage.
  const auto record_text = ctx.host.read_file(record_path);
  if (!record_text.ok() && record_text.error().number() != error_number::kPathFileAccess) {
    verification.result = SetVerification::Result::kRecordUnreadable;
    verification.record_error = record_text.error().number();
    return verification;
  }
  const auto record = record_text.ok() ? SetRecord::Parse(record_text.value()) : std::nullopt;
  if (!record) {
    verification.result = SetVerification::Result::kDamaged;
    verification.record_unreadable = true;
    return verification;
  }
  if (!record->verifiable()) {
    verification.result = SetVerification::Result::kNotVerifiable;
    return verification;
  }

  const auto started = std::chrono::steady_clock::now();
  {
    BusyCursor busy(ctx.dialogs);
    CopyProgressMeter meter(ctx.dialogs, "Verifying...", std::chrono::seconds(1),
                            std::chrono::milliseconds(250));
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    for (const auto& [key, entry] : record->entries()) {
      if (entry.folder) continue;
      ++files;
      bytes += static_cast<std::uint64_t>(entry.size);
    }
    meter.set_totals(files, bytes);
    SetChecker checker(*record, std::string(set), meter, verification);
    const Status walked = ctx.host.read_tree(set, checker);
    meter.finish();
    if (checker.cancelled()) {
      verification.result = SetVerification::Result::kCancelled;
      return verification;
    }
    if (!walked.ok()) {
      verification.findings.push_back(VerifyFinding{VerifyFinding::Kind::kUnreadable, std::string(set), EIO});
    } else {
      checker.find_missing();
    }
  }
  verification.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  verification.result =
      verification.findings.empty() ? SetVerification::Result::kVerified : SetVerification::Result::kDamaged;
  // What was found goes beside the record, for the Restore page; a set that cannot take it is
  // no less checked, so a failure is passed over.
  static_cast<void>(ctx.host.write_set_text(WithClosingBackslash(set) + std::string(kVerifiedRecord),
                                            verified_text(*record, ctx.host.clock_ns(), verification)));
  return verification;
}

std::string VerificationText(std::string_view set, const SetVerification& verification) {
  const std::string name = shown_name(set);
  switch (verification.result) {
    case SetVerification::Result::kVerified: {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f", verification.seconds);
      return name + ": complete and verified: " + grouped_number_text(verification.files) + " files, " +
             byte_count_text(verification.bytes) + ", in " + seconds + " s." +
             (verification.leftovers > 0
                  ? " A temporary file that an interrupted write left in it was passed over."
                  : "");
    }
    case SetVerification::Result::kDamaged: {
      if (verification.record_unreadable) {
        return name + ": damaged: its record cannot be read, so none of its copies can be verified.";
      }
      const std::size_t count = verification.findings.size();
      std::string text = name + ": damaged: " + grouped_number_text(count) +
                         (count == 1 ? " item does" : " items do") + " not match the record:";
      for (const VerifyFinding& finding : verification.findings) text += "\n  " + finding_text(finding);
      return text;
    }
    case SetVerification::Result::kIncomplete:
      return name + ": incomplete: the run that made it did not finish; not verified.";
    case SetVerification::Result::kNotVerifiable:
      return name + ": not verifiable: it was made by an earlier version, which kept no checksums.";
    case SetVerification::Result::kNoSet:
      return name + ": there is no backup set there.";
    case SetVerification::Result::kCancelled:
      return name + ": verification cancelled.";
    case SetVerification::Result::kBusy:
      return name + ": not verified: another backup run is working on its destination right now.";
    case SetVerification::Result::kRecordUnreadable:
      return name + ": could not be checked: its record cannot be read (" +
             Error(verification.record_error).description() + ").";
  }
  return name;
}

SetState ReadSetState(Context& ctx, std::string_view set) {
  SetState state;
  if (set.empty() || !ctx.host.folder_exists(set)) return state;
  if (!IsSetComplete(ctx, set)) {
    state.kind = SetState::Kind::kIncomplete;
    return state;
  }
  if (!ctx.host.attributes(WithClosingBackslash(set) + std::string(kSetRecord)).ok()) {
    state.kind = SetState::Kind::kNotVerifiable;
    return state;
  }
  const auto record = SetRecord::Read(ctx, set);
  if (!record) {
    state.kind = SetState::Kind::kRecordDamaged;
    return state;
  }
  state.kind = record->verifiable() ? SetState::Kind::kRecorded : SetState::Kind::kNotVerifiable;
  state.made_ns = record->made_ns();
  state.items = record->size();
  if (state.kind == SetState::Kind::kRecorded)
    state.last_check = read_last_check(ctx, set, record->made_ns());
  return state;
}

std::string SetStateLine(const SetState& state) {
  switch (state.kind) {
    case SetState::Kind::kNoSet:
      return {};
    case SetState::Kind::kIncomplete:
      return std::string(kIncompleteSetNote);
    case SetState::Kind::kNotVerifiable:
      return "This backup set is not verifiable: it was made by an earlier version, which kept no checksums.";
    case SetState::Kind::kRecordDamaged:
      return "The record of this backup set is damaged, so its copies cannot be verified.";
    case SetState::Kind::kRecorded:
      break;
  }
  std::string line = "Made " + local_date_time_text(state.made_ns) + ", " + grouped_number_text(state.items) +
                     (state.items == 1 ? " item. " : " items. ");
  if (!state.last_check) return line + "Not verified yet.";
  line += "Last verified " + local_date_time_text(state.last_check->at_ns) + ": ";
  const std::uint64_t findings = state.last_check->findings;
  if (findings == 0) return line + "all intact.";
  return line + grouped_number_text(findings) + (findings == 1 ? " item" : " items") +
         " changed, missing or unreadable.";
}

std::optional<LastCompleteSet> FindLastCompleteSet(Context& ctx, std::string_view destination) {
  auto listed = ListDestination(ctx, destination);
  if (!listed.ok()) return std::nullopt;
  std::vector<FoundSet> sets = listed.value().sets;
  std::sort(sets.begin(), sets.end(),
            [](const FoundSet& a, const FoundSet& b) { return a.number < b.number; });
  for (const FoundSet& found : sets) {
    if (!found.complete) continue;
    const std::string set = WithClosingBackslash(destination) + BackupSetName(found.number);
    LastCompleteSet last{found.number, 0};
    if (const auto record = SetRecord::Read(ctx, set)) {
      last.made_ns = record->made_ns();
    } else if (auto stamp = ctx.host.stamp(set); stamp.ok()) {
      // A set of an earlier version: its folder was last written when its run ended.
      last.made_ns = stamp.value().modified_ns;
    }
    return last;
  }
  return std::nullopt;
}

std::string LastCompleteSetLine(const std::optional<LastCompleteSet>& last) {
  if (!last) return "Last complete backup: none";
  return "Last complete backup: " + BackupSetName(last->number) + ", " + local_date_time_text(last->made_ns);
}

}  // namespace keldara
