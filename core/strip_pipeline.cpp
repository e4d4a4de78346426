#include "strip_pipeline.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include "folder_chain.h"
#include "temp_name.h"
#include "work_pool.h"

namespace tavrel {
namespace {

// How far the checks run ahead of the list's order.
constexpr std::size_t kAhead = 512;
// Replaces in flight at once, and the bytes their new files may hold between
// them (one larger file is always let through alone).
constexpr std::size_t kMaxStrips = 8;
constexpr std::uint64_t kMaxBytes = std::uint64_t{64} << 20;

class Pipeline {
 public:
  Pipeline(FileServices& fs, std::vector<FolderRecord>& folders,
           const std::vector<FileEntry>& entries, RunControl* control)
      : fs_(fs),
        folders_(folders),
        entries_(entries),
        control_(control),
        slots_(entries.size()),
        results_(entries.size()) {}

  std::vector<StripResult> Run() {
    {
      FolderChain chain(fs_, folders_);
      WorkPool pool(CheckThreads());
      std::size_t next = 0;
      for (std::size_t i = 0; i < entries_.size() && !Stopped(); ++i) {
        for (; next < entries_.size() && next < i + kAhead; ++next) Dispatch(chain, pool, next);
        Wait([&] { return slots_[i].checked; });
        Finish(pool, i);
      }
      pool.WaitIdle();
      // After a stop: what was checked says so, the rest was not reached.
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!slots_[i].done) Settle(i, Unreached(slots_[i]));
      }
      slots_.clear();
    }
    // The last handles go, and with them the owed folder flushes.
    for (FolderRecord& f : folders_) f.held.reset();
    for (const auto& [i, status] : ledger_.failed) results_[i].status = status;
    return std::move(results_);
  }

 private:
  struct Slot {
    SharedFolder folder;
    Examined examined;
    bool checked = false;
    bool done = false;
  };

  bool Stopped() const { return control_ && control_->StopRequested(); }

  static StripResult Unreached(const Slot& slot) {
    const Examined& e = slot.examined;
    if (!slot.checked || (e.status.ok() && e.marked)) {
      return {StripResult::Outcome::kFailed, {Reason::kCancelled}, {}};
    }
    if (!e.status.ok()) return {StripResult::Outcome::kFailed, e.status, {}};
    return {StripResult::Outcome::kUnchanged, {}, {}};
  }

  template <typename Ready>
  void Wait(Ready ready) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, ready);
  }

  void Dispatch(FolderChain& chain, WorkPool& pool, std::size_t i) {
    const FileEntry& entry = entries_[i];
    Slot& slot = slots_[i];
    Status s = entry.failure;
    if (s.ok()) s = chain.Reach(entry.folder, slot.folder);
    if (!s.ok()) {
      std::lock_guard lock(mutex_);
      slot.examined.status = s;
      slot.checked = true;
      return;
    }
    pool.Submit([this, i, folder = slot.folder] {
      Examined examined = ExamineFile(fs_, folder->handle(), entries_[i].Name());
      std::lock_guard lock(mutex_);
      slots_[i].examined = std::move(examined);
      slots_[i].checked = true;
      changed_.notify_all();
    });
  }

  void Finish(WorkPool& pool, std::size_t i) {
    Examined examined;
    SharedFolder folder;
    {
      std::lock_guard lock(mutex_);
      examined = slots_[i].examined;
      folder = std::move(slots_[i].folder);
    }
    ShowFolder(i);
    if (examined.status.ok() && examined.marked) {
      // A file met again (the same name twice, another hard link) is checked
      // again once its earlier strip is over.
      const std::pair key(examined.info.device, examined.info.index);
      if (const auto earlier = stripping_.find(key); earlier != stripping_.end()) {
        Wait([&] { return slots_[earlier->second].done; });
        examined = ExamineFile(fs_, folder->handle(), entries_[i].Name());
      }
      stripping_[key] = i;
    }
    if (!examined.status.ok()) {
      return Settle(i, {StripResult::Outcome::kFailed, examined.status, {}});
    }
    if (!examined.marked) return Settle(i, {StripResult::Outcome::kUnchanged, {}, {}});

    const std::uint64_t size = examined.info.size;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return in_flight_ == 0 || (in_flight_ < kMaxStrips && bytes_in_flight_ + size <= kMaxBytes);
    });
    ++in_flight_;
    bytes_in_flight_ += size;
    lock.unlock();
    pool.Submit([this, i, folder, info = examined.info] {
      const std::stop_token stop = control_ ? control_->Token() : std::stop_token{};
      StripResult result =
          stop.stop_requested()
              ? StripResult{StripResult::Outcome::kFailed, {Reason::kCancelled}, {}}
              : StripBom(fs_, folder->handle(), entries_[i].Name(), info, stop);
      if (result.outcome == StripResult::Outcome::kStripped) folder->Owe(i, ledger_);
      {
        std::lock_guard guard(mutex_);
        --in_flight_;
        bytes_in_flight_ -= info.size;
      }
      Settle(i, std::move(result));
    });
  }

  void Settle(std::size_t i, StripResult result) {
    if (control_) control_->Done(Count(result.outcome));
    std::lock_guard lock(mutex_);
    results_[i] = std::move(result);
    slots_[i].done = true;
    changed_.notify_all();
  }

  static RunControl::Outcome Count(StripResult::Outcome outcome) {
    switch (outcome) {
      case StripResult::Outcome::kStripped:
        return RunControl::Outcome::kStripped;
      case StripResult::Outcome::kUnchanged:
        return RunControl::Outcome::kUnchanged;
      case StripResult::Outcome::kFailed:
        break;
    }
    return RunControl::Outcome::kFailed;
  }

  void ShowFolder(std::size_t i) {
    if (!control_ || entries_[i].folder == shown_folder_) return;
    shown_folder_ = entries_[i].folder;
    control_->SetFolder(FolderOf(entries_[i].path));
  }

  FileServices& fs_;
  std::vector<FolderRecord>& folders_;
  const std::vector<FileEntry>& entries_;
  RunControl* control_;
  std::vector<Slot> slots_;
  std::vector<StripResult> results_;
  FlushLedger ledger_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> stripping_;
  std::uint32_t shown_folder_ = kNoFolder;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t in_flight_ = 0;
  std::uint64_t bytes_in_flight_ = 0;
};

}  // namespace

std::vector<StripResult> StripAll(FileServices& fs, std::vector<FolderRecord>& folders,
                                  const std::vector<FileEntry>& entries, RunControl* control) {
  return Pipeline(fs, folders, entries, control).Run();
}

}  // namespace tavrel
