// The window benchmarks' figures, the same for both front ends: medians over
// rounds, printed alike.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace tavrel::bench {

inline double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds, one entry a round.
struct WindowFigures {
  std::vector<double> handler, run, run_gap, show, show_gap, esc, close;

  void Print(int rounds) const {
    std::printf(
        "medians of %d rounds:\n"
        "  drop handler returns after   %8.2f ms\n"
        "  run (drop to its end)        %8.1f ms, longest hold of the window %6.1f ms\n"
        "  report shown after the run   %8.1f ms, longest hold of the window %6.1f ms\n"
        "  Esc halfway to the run's end %8.1f ms\n"
        "  close halfway to its return  %8.1f ms\n",
        rounds, Median(handler), Median(run), Median(run_gap), Median(show), Median(show_gap),
        Median(esc), Median(close));
  }
};

}  // namespace tavrel::bench
