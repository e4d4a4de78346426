#include "edit_fill.h"

#include <algorithm>

namespace tavrel {
namespace {

constexpr std::size_t kFirstSliceLines = 200;
constexpr std::size_t kFewestLines = 20;
constexpr std::size_t kMostLines = 20'000;

double Seconds() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

void EditFill::Start(HWND edit, std::wstring text) {
  edit_ = edit;
  text_ = std::move(text);
  at_ = 0;
  lines_ = static_cast<std::size_t>(std::count(text_.begin(), text_.end(), L'\n'));
  lines_in_ = 0;
  last_lines_ = 0;
  cost_ = SliceCost();
  SetWindowTextW(edit_, L"");
}

void EditFill::Stop() {
  edit_ = nullptr;
  text_.clear();
}

std::size_t EditFill::SliceEnd(std::size_t lines, std::size_t& counted) const {
  std::size_t end = at_;
  for (counted = 0; counted < lines && end < text_.size(); ++counted) {
    const std::size_t newline = text_.find(L'\n', end);
    end = newline == std::wstring::npos ? text_.size() : newline + 1;
  }
  return end;
}

void SliceCost::Add(std::size_t lines, double seconds) {
  samples_[count_++ % kSamples] = {static_cast<double>(lines), seconds};
  const std::size_t n = std::min(count_, kSamples);
  double mean_x = 0, mean_y = 0;
  for (std::size_t i = 0; i < n; ++i) {
    mean_x += samples_[i].lines / static_cast<double>(n);
    mean_y += samples_[i].seconds / static_cast<double>(n);
  }
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sxx += (samples_[i].lines - mean_x) * (samples_[i].lines - mean_x);
    sxy += (samples_[i].lines - mean_x) * (samples_[i].seconds - mean_y);
  }
  // Slices of one size cannot tell the two parts apart: all goes to the lines.
  const bool apart = n > 1 && sxx > 0.01 * mean_x * mean_x && sxy > 0;
  per_line_ = apart ? sxy / sxx : mean_y / mean_x;
  fixed_ = apart ? std::max(0.0, mean_y - per_line_ * mean_x) : 0;
}

bool EditFill::Step(std::chrono::milliseconds budget) {
  if (!edit_) return true;
  const double start = Seconds();
  const double limit = std::chrono::duration<double>(budget).count();
  while (at_ < text_.size()) {
    const double left = limit - (Seconds() - start);
    if (left <= 0) return false;
    std::size_t lines = kFirstSliceLines;
    if (cost_.Known()) {
      // As many lines as fit in what is left of the budget; but once the
      // part of a slice that grows with the text nears the budget, at least
      // half as much work on lines as that part, or the fill would take ever
      // longer for ever less. At most twice, at least half the last slice,
      // a little off it now and then so the two parts can be told apart.
      const double fits = std::max(left - cost_.Fixed(), cost_.Fixed() / 2) / cost_.PerLine();
      const double wobble = cost_.Samples() % 2 ? 0.8 : 1.0;
      lines = std::clamp(static_cast<std::size_t>(fits * wobble),
                         std::max(kFewestLines, last_lines_ / 2),
                         std::min(kMostLines, 2 * std::max(last_lines_, kFewestLines)));
    }
    std::size_t counted = 0;
    const std::size_t end = SliceEnd(lines, counted);
    const std::wstring slice = text_.substr(at_, end - at_);
    const double before = Seconds();
    // The caret stays at the end, where the last slice left it.
    SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(slice.c_str()));
    cost_.Add(counted, Seconds() - before);
    at_ = end;
    lines_in_ += counted;
    last_lines_ = counted;
    // Another step goes on where this one stopped when messages wait.
    if (HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT | QS_POSTMESSAGE | QS_SENDMESSAGE)) != 0) {
      return false;
    }
  }
  // Back to the first line: a step of its own, as it walks the whole text.
  SendMessageW(edit_, EM_SETSEL, 0, 0);
  SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
  Stop();
  return true;
}

}  // namespace tavrel
