/*
 * Builds report lines on demand from compact records. During collection, the Add methods put names
 * into the TextStore and build a tree of shown folders. Strip threads then call Settle, and rare
 * notes go into a map under a mutex. Afterwards, AppendLine makes a line from an entry's folder
 * chain, name, reason and notes. Measure, Write and Text use it for every row. Rows skip entries
 * with empty paths, and EntryOf maps a row back to its entry.
 */
#include "run_report.h"

#include <algorithm>

#include "reason_text.h"
#include "report_text.h"
#include "temp_name.h"

namespace tavrel {
namespace {

// The fixed parts of a line, converted to the native form once rather than per line. Close carries
// the CR LF as well.
struct Words {
  NativeString stripped = Native(u8"[√] ");
  NativeString left = Native(u8"[×] ");
  NativeString open = Native(u8"（");
  NativeString close = Native(u8"）\r\n");
  NativeString newline = Native(u8"\r\n");
  NativeString leftover = Native(u8"；新文件未能删除：");
  NativeString aside = Native(u8"；原文件现名为：");
};

// A function-local static is built on first use, and its initialization is thread-safe under the
// language rules.
const Words& TheWords() {
  static const Words words;
  return words;
}

constexpr NativeChar kSeparator = std::filesystem::path::preferred_separator;

// A piece of the output: large enough that a write call is cheap beside it.
constexpr std::size_t kPiece = std::size_t{64} << 10;

// In UTF-8, ASCII counts 1, a lead byte (0xC0 and above) counts 2, and continuation bytes count 0.
// "[√] a" gives 1+2+1+1+1 = 6. In UTF-16, a high surrogate counts 2 for the whole pair.
std::size_t Columns(NativeView line) {
  std::size_t columns = 0;
  for (const NativeChar c : line) {
    if constexpr (sizeof(NativeChar) == 1) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x80) {
        ++columns;
      } else if (b >= 0xC0) {
        columns += 2;  // the lead byte of a character outside ASCII
      }
    } else {
      const auto u = static_cast<unsigned>(c);
      if (u < 0x80) {
        ++columns;
      } else if (u < 0xDC00 || u > 0xDFFF) {
        columns += 2;  // a trailing surrogate belongs to the one before
      }
    }
  }
  return columns;
}

}  // namespace

// A root keeps its whole path with one separator at its end, added only when missing. "/home/u" is
// kept as "/home/u/", while "/" stays as it is. AppendFolder therefore writes no separator after a
// root.
std::uint32_t RunReport::AddRoot(NativeView path) {
  const NativeView separator(&kSeparator, 1);
  const bool ended = !path.empty() && IsSeparator(path.back());
  folders_.push_back({kNoFolder, store_.Keep(path, ended ? NativeView() : separator)});
  return static_cast<std::uint32_t>(folders_.size() - 1);
}

// Folder indexes are positions in folders_. A parent is added before its children, so every parent
// chain ends at a root.
std::uint32_t RunReport::AddFolder(std::uint32_t parent, NativeView name) {
  folders_.push_back({parent, store_.Keep(name)});
  return static_cast<std::uint32_t>(folders_.size() - 1);
}

void RunReport::AddWalked(std::uint32_t shown_in, NativeView name, std::uint32_t folder) {
  const NativeView text = store_.Keep(name);
  // A walked entry's text is its name alone, so name_at is 0 and the length covers the whole text.
  entries_.push_back({text, folder, shown_in, 0, static_cast<std::uint32_t>(text.size()), {}, {}});
}

void RunReport::AddDropped(NativeView path, NativeView name, std::uint32_t folder) {
  FileEntry entry{{}, folder, kNoFolder, 0, static_cast<std::uint32_t>(name.size()), {}, {}};
  // A dropped link keeps its own path; its target's name is kept right after it.
  const bool tail =
      path.ends_with(name) && tavrel::FolderOf(path).size() == path.size() - name.size();
  if (tail) {
    entry.text = store_.Keep(path);
    entry.name_at = static_cast<std::uint32_t>(path.size() - name.size());
  } else {
    // Keep stores the path with the name right after it. The entry's text is cut to the path, and
    // name_at points just past it, at the name kept behind.
    entry.text = store_.Keep(path, name).substr(0, path.size());
    entry.name_at = static_cast<std::uint32_t>(path.size());
  }
  entries_.push_back(entry);
}

void RunReport::AddFailure(NativeView path, Status status) {
  // Indexes are taken before each push, so lineless_ stays in ascending order, which EntryOf
  // relies on.
  if (path.empty()) lineless_.push_back(entries_.size());
  entries_.push_back({store_.Keep(path), kNoFolder, kNoFolder, 0, 0, status, {}});
}

void RunReport::Settle(std::size_t i, StripResult result) {
  FileEntry& entry = entries_[i];
  entry.outcome = result.outcome;
  entry.status = result.status;
  // Each entry is written by the one thread that settles it. Only the shared notes map needs the
  // lock, and only results with a leftover or aside name take a node in it.
  if (result.leftover.empty() && result.aside.empty()) return;
  std::lock_guard lock(notes_mutex_);
  notes_[i] = {std::move(result.leftover), std::move(result.aside)};
}

void RunReport::AppendFolder(std::uint32_t folder, NativeString& out, bool written) const {
  // From the folder up to its root, then written from the root down.
  std::vector<std::uint32_t> chain;
  // The chain is collected from the folder up to its root, then written root first.
  for (std::uint32_t f = folder; f != kNoFolder; f = folders_[f].parent) chain.push_back(f);
  for (auto f = chain.rbegin(); f != chain.rend(); ++f) {
    const ShownFolder& shown = folders_[*f];
    if (written) {
      AppendWritten(out, shown.name);
    } else {
      out += shown.name;
    }
    if (shown.parent != kNoFolder) out.push_back(kSeparator);
  }
}

NativeString RunReport::FolderOf(std::size_t i) const {
  const FileEntry& entry = entries_[i];
  // A dropped entry has no shown folder; its folder is cut from its own full path.
  if (entry.shown_in == kNoFolder) return NativeString(tavrel::FolderOf(entry.text));
  NativeString folder;
  AppendFolder(entry.shown_in, folder, false);
  return folder;
}

// Each lineless entry at or before the candidate shifts it one place on. With lineless {2, 5} and
// row 4: i goes from 4 to 5, then to 6. Entry 6 is indeed the fifth entry with a line.
std::size_t RunReport::EntryOf(std::size_t row) const {
  std::size_t i = row;
  for (const std::size_t lineless : lineless_) {
    if (lineless > i) break;
    ++i;
  }
  return i;
}

void RunReport::AppendLine(std::size_t row, NativeString& out) const {
  AppendLine(row, out, nullptr);
}

void RunReport::AppendLine(std::size_t row, NativeString& out, FolderCache* cache) const {
  const Words& w = TheWords();
  const std::size_t i = EntryOf(row);
  const FileEntry& entry = entries_[i];
  // Every outcome except stripped, unchanged included, gets the [×] mark.
  out += entry.outcome == StripResult::Outcome::kStripped ? w.stripped : w.left;
  if (entry.shown_in != kNoFolder) {
    if (!cache) {
      AppendFolder(entry.shown_in, out, true);
    } else {
      // Consecutive rows usually share a folder, so its written path is rebuilt only when the
      // folder changes.
      if (cache->folder != entry.shown_in) {
        cache->folder = entry.shown_in;
        cache->written.clear();
        AppendFolder(entry.shown_in, cache->written, true);
      }
      out += cache->written;
    }
  }
  AppendWritten(out, entry.text);
  if (entry.status.ok()) {
    out += w.newline;
    return;
  }
  out += w.open;
  out += ReasonText(entry.status);
  // Settle never stores notes for an unchanged result, so the lookup and its lock are skipped.
  if (entry.outcome != StripResult::Outcome::kUnchanged) {
    std::lock_guard lock(notes_mutex_);
    if (const auto note = notes_.find(i); note != notes_.end()) {
      if (!note->second.leftover.empty()) {
        out += w.leftover;
        AppendWritten(out, note->second.leftover);
      }
      if (!note->second.aside.empty()) {
        out += w.aside;
        AppendWritten(out, note->second.aside);
      }
    }
  }
  out += w.close;
}

NativeString RunReport::Line(std::size_t row) const {
  NativeString line;
  AppendLine(row, line);
  return line;
}

void RunReport::Measure() {
  NativeString line;
  FolderCache cache;
  std::size_t widest = 0;
  // widest_ holds a row index, not a width. The strict comparison keeps the first of equally wide
  // rows, and an empty report leaves row 0.
  widest_ = 0;
  for (std::size_t row = 0; row < Rows(); ++row) {
    line.clear();
    AppendLine(row, line, &cache);
    const std::size_t columns = Columns(line);
    if (columns > widest) {
      widest = columns;
      widest_ = row;
    }
  }
}

bool RunReport::Write(const std::function<bool(NativeView)>& write) const {
  // Rows() - 1 would wrap around on an empty report, so zero rows is handled first and counts as
  // success.
  return Rows() == 0 || Write(0, Rows() - 1, write);
}

bool RunReport::Write(std::size_t first, std::size_t last,
                      const std::function<bool(NativeView)>& write) const {
  NativeString piece;
  // The margin lets the line that crosses kPiece usually be appended without a reallocation.
  piece.reserve(kPiece + 4096);
  FolderCache cache;
  for (std::size_t row = first; row <= last && row < Rows(); ++row) {
    AppendLine(row, piece, &cache);
    // A piece is handed out only after a whole line, so every piece ends with a line's end.
    if (piece.size() >= kPiece) {
      if (!write(piece)) return false;
      piece.clear();
    }
  }
  return piece.empty() || write(piece);
}

NativeString RunReport::Text() const {
  NativeString text;
  // This callback never refuses, so the result of Write needs no check.
  Write([&](NativeView piece) {
    text += piece;
    return true;
  });
  return text;
}

}  // namespace tavrel
