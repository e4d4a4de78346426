// Puts a long report into a hidden EDIT control a slice of lines at a time,
// between the window's messages. An EDIT measures every line it is given
// (under wine 100,000 lines take several seconds), so the text goes in by
// appending slices sized to fit a time budget, and the control is shown only
// once it holds the whole text, from its first line. The text in the control
// is then exactly what one SetWindowText would have put there.
#pragma once

#include <windows.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <string>

namespace tavrel {

// What a slice costs, from the last few: a part that grows with the text
// already in the control, and a part for each line of the slice (seconds).
class SliceCost {
 public:
  void Add(std::size_t lines, double seconds);
  bool Known() const { return count_ > 0; }
  std::size_t Samples() const { return count_; }
  double Fixed() const { return fixed_; }
  double PerLine() const { return per_line_; }

 private:
  static constexpr std::size_t kSamples = 8;
  struct Sample {
    double lines, seconds;
  };
  std::array<Sample, kSamples> samples_{};
  std::size_t count_ = 0;
  double fixed_ = 0;
  double per_line_ = 0;
};

class EditFill {
 public:
  // Starts filling `edit`, which must be hidden, with `text` (lines ended by
  // CR LF); whatever the control held goes.
  void Start(HWND edit, std::wstring text);
  // Puts slices in for about `budget`; true once the whole text is in and the
  // control is back at its first line.
  bool Step(std::chrono::milliseconds budget);
  void Stop();
  bool Active() const { return edit_ != nullptr; }
  std::size_t LinesIn() const { return lines_in_; }
  std::size_t Lines() const { return lines_; }

 private:
  // Where the slice of `lines` lines that starts at `at_` ends.
  std::size_t SliceEnd(std::size_t lines, std::size_t& counted) const;

  HWND edit_ = nullptr;
  std::wstring text_;
  std::size_t at_ = 0;
  std::size_t lines_ = 0;
  std::size_t lines_in_ = 0;
  std::size_t last_lines_ = 0;
  SliceCost cost_;
};

}  // namespace tavrel
