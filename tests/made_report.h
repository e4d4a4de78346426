// A run's report made by a test, as the run hands it to a window: `rows`
// walked files in folders of 100, every third stripped.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "native.h"
#include "run_report.h"

namespace tavrel::test {

inline NativeString NativeNumber(std::size_t n) {
  const std::string digits = std::to_string(n);
  return Native(std::u8string(digits.begin(), digits.end()));
}

inline std::shared_ptr<RunReport> MadeReport(std::size_t rows) {
  auto report = std::make_shared<RunReport>();
  const std::uint32_t root = report->AddRoot(Native(u8"树"));
  std::uint32_t folder = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    if (i % 100 == 0) folder = report->AddFolder(root, Native(u8"d") + NativeNumber(i / 100));
    report->AddWalked(folder, Native(u8"文件") + NativeNumber(i) + Native(u8".txt"), 0);
  }
  for (std::size_t i = 0; i < rows; ++i) {
    StripResult result;
    result.outcome =
        i % 3 == 0 ? StripResult::Outcome::kStripped : StripResult::Outcome::kUnchanged;
    report->Settle(i, result);
  }
  report->Measure();
  return report;
}

}  // namespace tavrel::test
