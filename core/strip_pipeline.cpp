#include "strip_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "folder_flushes.h"
#include "listed_folders.h"
#include "temp_name.h"
#include "work_pool.h"

namespace tavrel {
namespace {

// How far the checks run ahead of the list's order, and how many files one
// job checks: the hand-over of a job costs more than a check of a file in
// the page cache. Enough jobs ahead for every check thread to wait on the
// disk when the cache is cold.
constexpr std::size_t kAhead = 8192;
constexpr std::size_t kBatch = 128;
// Folders the checks ahead may hold open between them: a tree of one file per
// folder must not run the process out of descriptors.
constexpr std::size_t kFoldersAhead = 128;
// Replaces in flight at once, and the bytes their new files may hold between
// them (one larger file is always let through alone).
constexpr std::size_t kMaxStrips = 8;
constexpr std::uint64_t kMaxBytes = std::uint64_t{64} << 20;

class Pipeline {
 public:
  Pipeline(FileServices& fs, std::vector<FolderRecord>& folders, RunReport& report,
           RunControl* control)
      : fs_(fs),
        folders_(folders),
        report_(report),
        entries_(report.Entries()),
        control_(control),
        flags_(std::make_unique<Flags[]>(entries_.size())),
        ring_size_(std::max<std::size_t>(1, std::min(kRing, entries_.size()))),
        ring_(std::make_unique<Slot[]>(ring_size_)),
        flushes_(fs) {}

  void Run() {
    {
      // A stop wakes the run's thread wherever it waits for a check.
      std::optional<std::stop_callback<std::function<void()>>> wake;
      if (control_) wake.emplace(control_->Token(), [this] { Wake(); });
      ListedFolders chain(fs_, folders_);
      WorkPool pool(CheckThreads());
      std::size_t next = 0;
      for (std::size_t i = 0; i < entries_.size() && !Stopped(); ++i) {
        while (next < entries_.size() && next < i + kAhead && folders_ahead_ < kFoldersAhead) {
          next = Dispatch(chain, pool, next);
        }
        ShowFolder(i);
        if (i > 0 && entries_[i].folder != entries_[i - 1].folder) {
          if (auto due = flushes_.Pass(entries_[i - 1].folder)) Flush(pool, std::move(*due));
        }
        Await(flags_[i].checked, true);
        if (!flags_[i].checked.load(std::memory_order_acquire)) break;  // stopped
        Finish(pool, i);
      }
      // Stopped or not, every rename made is flushed before the run ends.
      for (FlushDue& due : flushes_.PassAll()) Flush(pool, std::move(due));
      // After a stop the checks ahead leave at once: this waits only for
      // those in the middle of a call, for the replaces in flight and for
      // the flushes that fall due as they end.
      pool.WaitIdle();
      // After a stop: what was checked or already known says so, the rest
      // was not reached.
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!flags_[i].done.load(std::memory_order_acquire)) Settle(i, Unreached(i));
      }
      ring_.reset();
      flags_.reset();
    }
    for (FolderRecord& f : folders_) f.held.reset();
    for (const auto& [i, status] : flushes_.TakeFailed()) report_.Entries()[i].status = status;
  }

 private:
  // What the run knows of one entry while it is checked and then finished.
  // Only entries from the run's place to the checks ahead of it need one, so
  // they take turns in a ring: a run of millions of files does not hold a
  // slot for each.
  struct Slot {
    SharedFolder folder;
    Examined examined;
    bool new_folder = false;  // the first of its folder's files in the list
  };
  // Every entry's flags. A flag is set after what it guards is written, and
  // read before it.
  struct Flags {
    std::atomic<bool> checked{false};
    std::atomic<bool> done{false};
  };
  using FlushDue = FolderFlushes::Due;

  // Larger than the checks may run ahead (kAhead, plus a batch).
  static constexpr std::size_t kRing = 2 * kAhead;
  static_assert(kRing >= kAhead + kBatch);

  Slot& SlotOf(std::size_t i) { return ring_[i % ring_size_]; }

  bool Stopped() const { return control_ && control_->StopRequested(); }

  // An entry the run did not finish: it was checked ahead, or not reached.
  StripResult Unreached(std::size_t i) {
    if (!flags_[i].checked.load(std::memory_order_acquire)) {
      // A reason known before the check (from the walk, or a folder that
      // could not be reached) stays; only the check itself was not made.
      Status known = entries_[i].status;
      if (known.ok() && i < dispatched_) known = SlotOf(i).examined.status;
      if (known.ok()) known = {Reason::kCancelled};
      return {StripResult::Outcome::kFailed, known, {}, {}};
    }
    const Examined& e = SlotOf(i).examined;
    if (e.status.ok() && e.marked)
      return {StripResult::Outcome::kFailed, {Reason::kCancelled}, {}, {}};
    if (!e.status.ok()) return {StripResult::Outcome::kFailed, e.status, {}, {}};
    return {StripResult::Outcome::kUnchanged, {}, {}, {}};
  }

  // Sets a flag and wakes the run's thread if it waits. (A plain atomic wait
  // would spin first, taking a core from the checks.) The flag and `waiting_`
  // are sequentially consistent: a setter sees the waiter, or the waiter sees
  // the flag before it sleeps.
  void Mark(std::atomic<bool>& flag) {
    flag.store(true);
    if (!waiting_.load()) return;
    Wake();
  }
  void Wake() {
    { std::lock_guard lock(mutex_); }
    marked_.notify_all();
  }

  // Waits for `flag`; with `stoppable`, also returns once a stop is asked.
  void Await(const std::atomic<bool>& flag, bool stoppable = false) {
    if (flag.load(std::memory_order_acquire)) return;
    std::unique_lock lock(mutex_);
    waiting_.store(true);
    marked_.wait(lock, [&] { return flag.load() || (stoppable && Stopped()); });
    waiting_.store(false);
  }

  // Hands the checks of the entries from `first` to one job; returns the
  // entry after them. Folders are reached here, in list order, on the run's
  // own thread.
  std::size_t Dispatch(ListedFolders& chain, WorkPool& pool, std::size_t first) {
    const std::size_t last = std::min(entries_.size(), first + kBatch);
    std::size_t end = first;
    // A job ends early at the bound on folders held ahead.
    while (end < last && folders_ahead_ < kFoldersAhead) {
      const std::size_t i = end++;
      Slot& slot = SlotOf(i);
      slot.examined.status = entries_[i].status;
      if (slot.examined.status.ok()) {
        slot.examined.status = chain.Reach(entries_[i].folder, slot.folder);
      }
      slot.new_folder = i == 0 || entries_[i].folder != entries_[i - 1].folder;
      folders_ahead_ += slot.new_folder;
    }
    dispatched_ = end;
    pool.Submit([this, first, end] {
      for (std::size_t i = first; i < end; ++i) {
        // A stop leaves the rest unchecked: the run does not wait for them.
        if (Stopped()) return;
        Slot& slot = SlotOf(i);
        if (slot.examined.status.ok()) {
          slot.examined = ExamineFile(fs_, slot.folder->handle(), entries_[i].Name());
        }
        // At once, not at the job's end: a check that waits (a slow share)
        // must not hold back the files checked before it.
        Mark(flags_[i].checked);
      }
    });
    return end;
  }

  void Finish(WorkPool& pool, std::size_t i) {
    Slot& slot = SlotOf(i);
    Examined examined = slot.examined;
    SharedFolder folder = std::move(slot.folder);
    folders_ahead_ -= slot.new_folder;
    // A file met again (the same name twice, another hard link) is checked
    // again once its earlier strip is over: a check made ahead may have seen
    // it before or in the middle of that strip.
    const FileEntry& entry = entries_[i];
    std::optional<NameKey> name;
    // Only a marked file, or one whose name an earlier strip took, needs it.
    if (folder && (examined.marked || !stripped_names_.empty())) {
      const FileInfo& in = folders_[entry.folder].seen;
      name = NameKey{in.device, in.index, NativeString(entry.Name())};
    }
    const FileKey key{examined.info.device, examined.info.index};
    std::size_t earlier = kNone;
    if (const auto at = name ? stripped_names_.find(*name) : stripped_names_.end();
        at != stripped_names_.end()) {
      earlier = at->second;
    } else if (const auto same = stripping_.find(key);
               examined.status.ok() && examined.marked && same != stripping_.end()) {
      earlier = same->second;
    }
    if (earlier != kNone) {
      Await(flags_[earlier].done);
      examined = ExamineFile(fs_, folder->handle(), entry.Name());
    }
    if (examined.status.ok() && examined.marked) {
      stripping_[FileKey{examined.info.device, examined.info.index}] = i;
      if (name) stripped_names_[*name] = i;
    }
    if (!examined.status.ok()) {
      return Settle(i, {StripResult::Outcome::kFailed, examined.status, {}, {}});
    }
    if (!examined.marked) return Settle(i, {StripResult::Outcome::kUnchanged, {}, {}, {}});

    const std::uint64_t size = examined.info.size;
    TakeRoom(size);
    flushes_.Begin(entry.folder, folder);
    pool.Submit([this, i, folder, info = examined.info] {
      const std::stop_token stop = control_ ? control_->Token() : std::stop_token{};
      StripResult result =
          stop.stop_requested()
              ? StripResult{StripResult::Outcome::kFailed, {Reason::kCancelled}, {}, {}}
              : StripBom(fs_, folder->handle(), entries_[i].Name(), info, stop);
      const bool renamed = result.outcome == StripResult::Outcome::kStripped;
      Settle(i, std::move(result));
      // The last strip of a folder the run has gone past flushes it, within
      // its own room.
      if (auto due = flushes_.End(entries_[i].folder, i, renamed)) flushes_.Make(*due);
      GiveRoom(info.size);
    });
  }

  // A flush that fell due on the run's thread is made by a worker, in the
  // room of a replace: the folders held for flushes stay as few as the
  // replaces in flight.
  void Flush(WorkPool& pool, FlushDue due) {
    TakeRoom(0);
    pool.Submit([this, due = std::move(due)] {
      flushes_.Make(due);
      GiveRoom(0);
    });
  }

  // Waits for room for a replace of `size` bytes in flight, and takes it.
  void TakeRoom(std::uint64_t size) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] {
      return in_flight_ == 0 || (in_flight_ < kMaxStrips && bytes_in_flight_ + size <= kMaxBytes);
    });
    ++in_flight_;
    bytes_in_flight_ += size;
  }
  void GiveRoom(std::uint64_t size) {
    {
      std::lock_guard lock(mutex_);
      --in_flight_;
      bytes_in_flight_ -= size;
    }
    room_.notify_all();
  }

  void Settle(std::size_t i, StripResult result) {
    if (control_) control_->Done(Count(result));
    report_.Settle(i, std::move(result));
    Mark(flags_[i].done);
  }

  static RunControl::Outcome Count(const StripResult& result) {
    switch (result.outcome) {
      case StripResult::Outcome::kStripped:
        return RunControl::Outcome::kStripped;
      case StripResult::Outcome::kUnchanged:
        return RunControl::Outcome::kUnchanged;
      case StripResult::Outcome::kFailed:
        break;
    }
    switch (result.status.reason) {
      case Reason::kCancelled:
        return RunControl::Outcome::kCancelled;
      case Reason::kLink:
      case Reason::kNotRegularFile:
      case Reason::kVersionStore:
      case Reason::kLeftover:
        return RunControl::Outcome::kSkipped;
      default:
        return RunControl::Outcome::kFailed;
    }
  }

  void ShowFolder(std::size_t i) {
    if (!control_ || entries_[i].folder == shown_folder_) return;
    shown_folder_ = entries_[i].folder;
    control_->SetFolder(report_.FolderOf(i));
  }

  FileServices& fs_;
  std::vector<FolderRecord>& folders_;
  RunReport& report_;
  // Read here while checks run, written only by settling each entry.
  const FileList& entries_;
  RunControl* control_;
  std::unique_ptr<Flags[]> flags_;
  std::size_t ring_size_;
  std::unique_ptr<Slot[]> ring_;
  FolderFlushes flushes_;
  // Strips handed out so far, by the file and by its name in its folder.
  using FileKey = std::pair<std::uint64_t, std::uint64_t>;
  using NameKey = std::tuple<std::uint64_t, std::uint64_t, NativeString>;
  static constexpr std::size_t kNone = SIZE_MAX;
  std::map<FileKey, std::size_t> stripping_;
  std::map<NameKey, std::size_t> stripped_names_;
  std::uint32_t shown_folder_ = kNoFolder;
  std::size_t folders_ahead_ = 0;  // run thread only
  std::size_t dispatched_ = 0;     // entries handed to checks; run thread only

  std::mutex mutex_;
  std::condition_variable marked_;    // a flag the run's thread may wait for is set
  std::atomic<bool> waiting_{false};  // the run's thread waits for a flag
  std::condition_variable room_;      // for another replace in flight
  std::size_t in_flight_ = 0;
  std::uint64_t bytes_in_flight_ = 0;
};

}  // namespace

void StripAll(FileServices& fs, std::vector<FolderRecord>& folders, RunReport& report,
              RunControl* control) {
  Pipeline(fs, folders, report, control).Run();
}

}  // namespace tavrel
