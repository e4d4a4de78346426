// What Explorer shows of Tavrel.exe before it runs: its icon, sharp from
// small lists to the largest views, and the project's version.
#include <windows.h>

#include <cstring>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "win_ui.h"

namespace tavrel::test {
namespace {

// Each test loads Tavrel.exe afresh in SetUp and frees it in TearDown, so the two tests never
// share a module handle.
class ExeResources : public testing::Test {
 protected:
  void SetUp() override {
    // Loaded as a data file and image resource, so none of the program's code runs but resource
    // lookups work on the returned handle.
    module = LoadLibraryExW(TavrelExe().c_str(), nullptr,
                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
  }
  void TearDown() override { FreeLibrary(module); }
  // Gives the raw bytes of resource ID 1 of the given type, or an empty string when there is none,
  // which then fails the size checks in the tests.
  std::string Resource(LPCWSTR type) const {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), type);
    if (found == nullptr) return {};
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    return {bytes, SizeofResource(module, found)};
  }
  HMODULE module = nullptr;
};

TEST_F(ExeResources, TheIconHoldsEverySizeFrom16To256) {
  // GRPICONDIR: reserved, type, count; then 14-byte entries, a width of 0 meaning 256.
  const std::string group = Resource(RT_GROUP_ICON);
  // The 6-byte header must be present before the count at offset 4 is read.
  ASSERT_GE(group.size(), 6u);
  WORD count = 0;
  std::memcpy(&count, group.data() + 4, sizeof count);
  // An exact size keeps every entry read below in bounds and rejects trailing bytes: six entries
  // make 6 + 14 × 6 = 90 bytes.
  ASSERT_EQ(group.size(), 6u + 14u * count);
  std::set<int> sizes;
  for (size_t i = 0; i < count; ++i) {
    // The width is the first byte of each entry, read unsigned so 200 stays 200 and 0 becomes 256.
    const auto width = static_cast<unsigned char>(group[6 + 14 * i]);
    sizes.insert(width == 0 ? 256 : width);
  }
  // A set compares distinct sizes only, so two entries of the same width count once.
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 64, 128, 256}));
}

TEST_F(ExeResources, TheVersionIsTheProjects) {
  const std::string info = Resource(RT_VERSION);
  const DWORD signature = 0xFEEF04BD;
  // The signature is searched in the machine's byte order, and the VS_FIXEDFILEINFO begins with
  // it.
  const size_t at = info.find(std::string(reinterpret_cast<const char*>(&signature), 4));
  ASSERT_NE(at, std::string::npos);
  VS_FIXEDFILEINFO fixed;
  ASSERT_GE(info.size(), at + sizeof fixed);
  std::memcpy(&fixed, info.data() + at, sizeof fixed);

  // Each dotted part is read into the next slot; parsing stops at the first non-number, so "1.2"
  // gives {1, 2, 0, 0}.
  std::istringstream version(TAVREL_VERSION);
  unsigned expected[4] = {0, 0, 0, 0};
  for (unsigned& part : expected) {
    if (!(version >> part)) break;
    version.ignore(1, '.');
  }
  // Major, minor, build and revision, taken from the high and low words of the two file version
  // halves.
  const unsigned actual[4] = {HIWORD(fixed.dwFileVersionMS), LOWORD(fixed.dwFileVersionMS),
                              HIWORD(fixed.dwFileVersionLS), LOWORD(fixed.dwFileVersionLS)};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(actual[i], expected[i]) << "part " << i;
  EXPECT_EQ(fixed.dwProductVersionMS, fixed.dwFileVersionMS);
}

}  // namespace
}  // namespace tavrel::test
