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
  fixed_ = 0;
  per_line_ = 0;
  last_lines_ = 0;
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

bool EditFill::Step(std::chrono::milliseconds budget) {
  if (!edit_) return true;
  const double start = Seconds();
  const double limit = std::chrono::duration<double>(budget).count();
  while (at_ < text_.size()) {
    const double left = limit - (Seconds() - start);
    if (left <= 0) return false;
    std::size_t lines = kFirstSliceLines;
    if (per_line_ > 0) {
      // As many lines as fit in what is left of the budget; but once the
      // part of a slice that grows with the text nears the budget, at least
      // half as much work on lines as that part, or the fill would take ever
      // longer for ever less. Never more than twice the last slice: one
      // slow slice must not make the next one huge.
      const double fits = std::max(left - fixed_, fixed_ / 2) / per_line_;
      lines = std::clamp(static_cast<std::size_t>(fits), kFewestLines,
                         std::min(kMostLines, 2 * std::max(last_lines_, kFewestLines)));
    }
    std::size_t counted = 0;
    const std::size_t end = SliceEnd(lines, counted);
    const std::wstring slice = text_.substr(at_, end - at_);
    const double before = Seconds();
    // The caret stays at the end, where the last slice left it.
    SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(slice.c_str()));
    const double took = Seconds() - before;
    at_ = end;
    lines_in_ += counted;
    last_lines_ = counted;
    const double each = took / static_cast<double>(std::max<std::size_t>(counted, 1));
    per_line_ = per_line_ > 0 ? std::min(per_line_, each) : each;
    fixed_ = std::max(0.0, took - per_line_ * static_cast<double>(counted));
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
