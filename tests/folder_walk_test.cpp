/*
 * Tests WalkFolder by recording what a walk reports through a sink and comparing it, as a list of
 * strings, with a model built from the file system's own opendir/readdir order. Recorder turns
 * each file into its path and each error into "error PATH REASON". ModelWalk writes the same
 * strings, so the two vectors compare directly. Walk opens the root, walks it from depth 0 and
 * then closes the handle. The last test swaps in faulty services to see how one failed subfolder
 * open takes its place in the order.
 */
#include <dirent.h>

#include <gtest/gtest.h>

#include "faulty_file_services.h"
#include "folder_walk.h"
#include "sandbox.h"

namespace tavrel::test {
namespace {

// Keeps files and errors in one list in the order the walk reports them; an error carries its
// reason's integer value, so it matches the model's line exactly.
struct Recorder final : WalkSink {
  std::uint32_t FoundFolder(std::uint32_t, NativeView, const FileInfo&) override { return 0; }
  void FoundFile(NativeString path, std::uint32_t, std::size_t) override { seen.push_back(path); }
  void FoundError(NativeString path, Status status) override {
    seen.push_back("error " + path + " " + std::to_string(static_cast<int>(status.reason)));
  }
  bool Stopped() const override { return false; }
  void Walking(NativeView) override {}
  std::vector<std::string> seen;
};

std::vector<std::string> Walk(FileServices& fs, const std::string& folder) {
  Recorder recorder;
  NativeHandle handle{};
  FileInfo seen;
  // EXPECT rather than ASSERT: a failed open still walks and returns whatever was recorded, so the
  // comparison fails as well.
  EXPECT_TRUE(fs.OpenFolder(folder, handle, seen).ok());
  WalkFolder(fs, handle, 0, folder, recorder);
  fs.Close(handle);
  return recorder.seen;
}

// The services made here live until the full expression ends, which covers the whole walk.
std::vector<std::string> Walk(const std::string& folder) {
  return Walk(*MakePlatformFileServices(), folder);
}

// The order the walk must give, from the file system's own listing order:
// a folder's files first, then each subfolder's tree.
void ModelWalk(const std::string& folder, std::vector<std::string>& out) {
  std::vector<std::string> subfolders;
  DIR* dir = opendir(folder.c_str());
  ASSERT_NE(dir, nullptr);
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // symlink_status classifies a link as itself, so a link to a folder becomes an error line and
    // is never recursed into.
    const fs::file_status st = fs::symlink_status(folder + "/" + name);
    if (fs::is_regular_file(st)) {
      out.push_back(folder + "/" + name);
    } else if (fs::is_directory(st)) {
      subfolders.push_back(name);
    } else {
      // Anything neither a regular file nor a folder is an error: links as kLink, FIFOs and other
      // specials as kNotRegularFile.
      const Reason why = fs::is_symlink(st) ? Reason::kLink : Reason::kNotRegularFile;
      out.push_back("error " + folder + "/" + name + " " + std::to_string(static_cast<int>(why)));
    }
  }
  closedir(dir);
  // Subfolders are walked only after the folder has been fully listed, so all of a folder's files
  // come before any subfolder's entries.
  for (const std::string& sub : subfolders) ModelWalk(folder + "/" + sub, out);
}

TEST(FolderWalk, ListsFilesBeforeSubfoldersInTheFileSystemsOrder) {
  Sandbox box;
  // Enough names that a sorted or reversed walk would not pass by chance.
  for (const char* rel : {"t/b.txt", "t/sub1/c.txt", "t/a.txt", "t/sub2/d.txt", "t/z", "t/m",
                          "t/sub1/deep/e", "t/sub1/0", "t/.hidden", "t/.hid/f", "t/sub2/x/y/z"}) {
    box.Write(rel, "x");
  }
  box.Mkdir("t/empty/emptier");
  std::vector<std::string> expected;
  ModelWalk(box.Path("t"), expected);
  // The eleven written files and nothing else: empty folders add no line, so a walk that reported
  // folders would fail here.
  ASSERT_EQ(expected.size(), 11u);
  EXPECT_EQ(Walk(box.Path("t")), expected);
}

TEST(FolderWalk, PutsExactlyOneSeparatorBetweenFolderAndName) {
  Sandbox box;
  box.Write("t/sub/f", "x");
  EXPECT_EQ(Walk(box.Path("t")), std::vector<std::string>{box.Path("t/sub/f")});
  // A root given with a trailing slash must not yield a doubled separator.
  EXPECT_EQ(Walk(box.Path("t/")), std::vector<std::string>{box.Path("t/sub/f")});
}

TEST(FolderWalk, ListsLinksAndSpecialEntriesInTheirPlaceAndStaysInTheTree) {
  Sandbox box;
  box.Write("outside/secret", "x");
  box.Write("t/file", "x");
  box.Symlink("../outside", "t/folder-link");
  box.Symlink("../outside/secret", "t/file-link");
  box.Symlink(".", "t/loop");
  box.Fifo("t/fifo");
  std::vector<std::string> expected;
  ModelWalk(box.Path("t"), expected);
  // The file, three links and the FIFO, one line each; nothing behind a link (outside/secret, the
  // loop's target) may appear.
  ASSERT_EQ(expected.size(), 5u);
  EXPECT_EQ(Walk(box.Path("t")), expected);
}

TEST(FolderWalk, AFolderThatCannotBeListedTakesItsPlaceAndTheWalkGoesOn) {
  Sandbox box;
  for (const char* rel : {"t/a/1", "t/b/2", "t/c/3", "t/top"}) box.Write(rel, "x");
  FaultyFileServices faulty;
  // Opening subfolder b fails with kAccessDenied; the other folders open normally.
  faulty.FailOp("OpenSubfolder", {Reason::kAccessDenied, 13}, "b");
  std::vector<std::string> expected;
  ModelWalk(box.Path("t"), expected);
  for (std::string& path : expected) {
    // In place of b's file, the walk reports one error for b's path ending in a separator, at b's
    // place in the order, and then goes on to c.
    if (path == box.Path("t/b/2")) {
      path = "error " + box.Path("t/b/") + " " +
             std::to_string(static_cast<int>(Reason::kAccessDenied));
    }
  }
  EXPECT_EQ(Walk(faulty, box.Path("t")), expected);
}

}  // namespace
}  // namespace tavrel::test
