// A run's outcome as the report shows it, kept compactly: per entry its
// folder, its name, the outcome and reason, never the finished text of the
// whole report. The text of a line ("[√] path", "[×] path（reason）", CR LF)
// is made when it is needed: for the rows on screen, a copy, an output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "bom_strip.h"
#include "file_list.h"
#include "text_store.h"

namespace tavrel {

class RunReport {
 public:
  RunReport() = default;
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;

  // While collecting, on the run's thread.
  // A walked folder named by `path`, or one below `parent` named `name`;
  // answers the index its files are shown in.
  std::uint32_t AddRoot(NativeView path);
  std::uint32_t AddFolder(std::uint32_t parent, NativeView name);
  // A file found by the walk in the shown folder `shown_in`, reached through `folder`.
  void AddWalked(std::uint32_t shown_in, NativeView name, std::uint32_t folder);
  // A dropped file shown as `path` and checked as `name` in `folder`.
  void AddDropped(NativeView path, NativeView name, std::uint32_t folder);
  // An entry that is not examined: `status` says why.
  void AddFailure(NativeView path, Status status);
  FileList& Entries() { return entries_; }
  const FileList& Entries() const { return entries_; }

  // While stripping: entries are settled once each, from any thread.
  void Settle(std::size_t i, StripResult result);
  // The folder an entry is in, as the progress names it.
  NativeString FolderOf(std::size_t i) const;

  // Once the run is over.
  // One row per line of the report.
  std::size_t Rows() const { return entries_.size() - lineless_.size(); }
  // Appends the row's line, ended by CR LF.
  void AppendLine(std::size_t row, NativeString& out) const;
  NativeString Line(std::size_t row) const;
  // Finds the widest row, counting a character outside ASCII as two columns
  // (as Chinese is shown); every line is made for it, so it is done once, on
  // the run's thread, before the report is handed to a window.
  void Measure();
  std::size_t WidestRow() const { return widest_; }
  // The whole report, in pieces of some tens of kilobytes each ended by a
  // line's end; stops at the first piece `write` refuses (returns false).
  bool Write(const std::function<bool(NativeView)>& write) const;
  // The rows `first` to `last` (both included) the same way.
  bool Write(std::size_t first, std::size_t last,
             const std::function<bool(NativeView)>& write) const;
  // The whole report at once, for small reports and tests.
  NativeString Text() const;

 private:
  struct ShownFolder {
    std::uint32_t parent = kNoFolder;
    NativeView name;  // a root's whole path, ending with a separator
  };
  // Aside notes on a few results, kept apart so every entry stays small.
  struct Notes {
    NativeString leftover;
    NativeString aside;
  };
  // The written path of the folder lines were last made in: the next line
  // is most likely in it too.
  struct FolderCache {
    std::uint32_t folder = kNoFolder;
    NativeString written;
  };
  std::size_t EntryOf(std::size_t row) const;
  void AppendLine(std::size_t row, NativeString& out, FolderCache* cache) const;
  void AppendFolder(std::uint32_t folder, NativeString& out, bool written) const;

  TextStore store_;
  FileList entries_;
  std::vector<ShownFolder> folders_;
  mutable std::mutex notes_mutex_;
  std::map<std::size_t, Notes> notes_;
  // Entries without a line (an empty dropped path), in order: rare.
  std::vector<std::size_t> lineless_;
  std::size_t widest_ = 0;
};

}  // namespace tavrel
