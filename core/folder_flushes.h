// The flushes a run owes the folders it renamed files in. A folder is flushed
// once the run has gone past its entries and the last strip in it is over,
// so one flush covers every rename made in it; a failure is written down for
// each entry that renamed a file there. The folder's handle is held until its
// flush is made, and no longer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "open_folder.h"

namespace tavrel {

class FolderFlushes {
 public:
  // A flush that is due: the folder, and the entries that renamed in it.
  struct Due {
    SharedFolder folder;
    std::vector<std::size_t> renamed;
  };

  explicit FolderFlushes(FileServices& fs) : fs_(fs) {}

  // A strip in folder `index`, open as `folder`, is handed out.
  void Begin(std::uint32_t index, const SharedFolder& folder);
  // That strip is over; `renamed` where entry `entry` replaced its file. The
  // flush, if this ended the last strip of a folder the run has gone past.
  std::optional<Due> End(std::uint32_t index, std::size_t entry, bool renamed);
  // The run has gone past the entries of folder `index`. The flush, if no
  // strip in it is left.
  std::optional<Due> Pass(std::uint32_t index);
  // The run has ended: every folder is gone past. The flushes due now; the
  // others fall due at the end of their last strip.
  std::vector<Due> PassAll();

  // Makes the renames durable; a failure goes to every entry that renamed.
  void Make(const Due& due);
  // The entries whose flush failed, and why; once nothing is owed.
  std::vector<std::pair<std::size_t, Status>> TakeFailed();

 private:
  struct Owed {
    SharedFolder folder;
    std::size_t strips = 0;  // handed out and not over
    std::vector<std::size_t> renamed;
    bool passed = false;
  };
  // Takes `at` out where nothing is left to wait for: a flush when it renamed.
  std::optional<Due> Settled(std::unordered_map<std::uint32_t, Owed>::iterator at);

  FileServices& fs_;
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, Owed> owed_;        // guarded by mutex_
  std::vector<std::pair<std::size_t, Status>> failed_;  // guarded by mutex_
};

}  // namespace tavrel
