// How a path is written in the report: every name has exactly one written
// form, the report is valid UTF-8, and no name can start a line of its own.
#include <gtest/gtest.h>

#include "report_text.h"
#include "sandbox.h"

namespace tavrel::test {
namespace {

TEST(ReportText, WritesEveryNameInOneVisibleForm) {
  const struct {
    std::string name;
    std::string written;
  } cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"中文 名字.md", "中文 名字.md"},
      {"emoji \xF0\x9F\x98\x80", "emoji \xF0\x9F\x98\x80"},
      {"back\\slash", "back\\\\slash"},
      {"line\r\nbreak\ttab", "line\\r\\nbreak\\ttab"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"esc\x1b[31m del\x7f", "esc\\x1b[31m del\\x7f"},
      {"latin1 \xE9t\xE9", "latin1 \\xe9t\\xe9"},
      {"stray \xFF\xFE", "stray \\xff\\xfe"},
      {"overlong \xC0\xAF", "overlong \\xc0\\xaf"},
      {"surrogate \xED\xA0\x80", "surrogate \\xed\\xa0\\x80"},
      {"past U+10FFFF \xF4\x90\x80\x80", "past U+10FFFF \\xf4\\x90\\x80\\x80"},
      {"cut short \xE4\xB8", "cut short \\xe4\\xb8"},
      {"looks escaped \\x41", "looks escaped \\\\x41"},
  };
  for (const auto& c : cases) {
    std::string written;
    AppendWritten(written, c.name);
    EXPECT_EQ(written, c.written) << c.name;
  }
}

TEST(ReportText, ANameCannotForgeALine) {
  Sandbox box;
  const std::string evil = box.Write("evil\r\n[√] \\etc\\passwd\xFF", kMark + "x");
  const std::string plain = box.Write("plain", "y");
  const std::string report = RunDrop({box.Path()});
  // One line per entry, each the report's own.
  size_t lines = 0;
  for (size_t at = 0; (at = report.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 2u) << report;
  EXPECT_EQ(report.find('\n'), report.find("\r\n") + 1) << "a bare line feed";
  EXPECT_NE(report.find(Stripped(evil)), std::string::npos) << report;
  EXPECT_NE(report.find("evil\\r\\n[√] \\\\etc\\\\passwd\\xff"), std::string::npos) << report;
  EXPECT_EQ(box.Read(evil.substr(box.Path().size() + 1)), "x") << "the file itself is reached";
}

}  // namespace
}  // namespace tavrel::test
