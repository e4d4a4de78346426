// Seeded random trees, dropped in random combinations: the report and every
// file afterwards must be what a small, plainly correct model says.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace tavrel::test {
namespace {

// Names that could be mangled by path handling: spaces, non-ASCII text, percent and hash signs, CR
// and LF inside a name, and leading dots. Each folder takes 2 to 7 of them at random.
const std::vector<std::string> kNames = {"a.txt",  "b",        ".hidden",  "with space", "中文.md",
                                         "#%20",   "cr\rname", "lf\nname", "\xFF\xFE",   "z",
                                         "..dots", "UPPER",    "é"};
// Empty, the mark alone, the mark before text, the mark twice (the model removes only the first)
// and NUL bytes inside the data, which the explicit length keeps.
const std::vector<std::string> kContents = {"",
                                            "\xEF",
                                            "\xEF\xBB",
                                            kMark,
                                            kMark + "text\r\n",
                                            kMark + kMark + "x",
                                            "plain",
                                            "\xFF\xFEu\0",
                                            kMark + std::string("\0\xFF\r\n", 4)};

// Builds a random tree from the shared generator. files_ holds the regular files made, as link
// targets; all_ holds every name made, as drop candidates.
class TreeMaker {
 public:
  TreeMaker(const Sandbox& box, std::mt19937& random) : box_(box), random_(random) {}

  void Folder(const std::string& rel, int depth) {
    box_.Mkdir(rel);
    std::vector<std::string> names = kNames;
    std::shuffle(names.begin(), names.end(), random_);
    names.resize(Pick(2, 7));
    for (const std::string& name : names) {
      const std::string child = rel + "/" + name;
      // A draw from 0..9: 0 or 1 makes a subfolder (a file once depth 3 is reached), 2 makes a
      // link, 3 makes a FIFO, and 4 to 9 make a file.
      switch (Pick(0, 9)) {
        case 0:
        case 1:
          if (depth < 3) {
            Folder(child, depth + 1);
            break;
          }
          [[fallthrough]];
        default: {
          const std::string path = box_.Write(child, kContents[Pick(0, kContents.size() - 1)]);
          // One file in eight is read-only. One in twelve is made unreadable, but only when not
          // running as root, since root could read it anyway.
          if (Pick(0, 7) == 0) chmod(path.c_str(), 0444);
          if (geteuid() != 0 && Pick(0, 11) == 0) chmod(path.c_str(), 0000);
          files_.push_back(child);
          break;
        }
        case 2:
          // A link targets an earlier file by absolute path. With no file made yet, nothing is
          // created, but the name is still added to all_, so a drop may pick a path that does not
          // exist.
          if (!files_.empty()) {
            fs::create_symlink(box_.Path(files_[Pick(0, files_.size() - 1)]), box_.Path(child));
          }
          break;
        case 3:
          box_.Fifo(child);
          break;
      }
      all_.push_back(child);
    }
  }

  // Top-level picks for a drop: anything made, the root, links, a missing path.
  std::vector<std::string> Drop() {
    std::vector<std::string> drop;
    // One to four picks, which may repeat: half of the draws pick a made entry, the rest the root,
    // a missing path, or the root with a trailing slash.
    for (size_t n = Pick(1, 4); n > 0; --n) {
      switch (Pick(0, 5)) {
        case 0:
          drop.push_back(box_.Path("t"));
          break;
        case 1:
          drop.push_back(box_.Path("missing"));
          break;
        case 2:
          drop.push_back(box_.Path("t") + "/");
          break;
        default:
          drop.push_back(box_.Path(all_[Pick(0, all_.size() - 1)]));
          break;
      }
    }
    return drop;
  }

 private:
  size_t Pick(size_t lo, size_t hi) {
    return std::uniform_int_distribution<size_t>(lo, hi)(random_);
  }

  const Sandbox& box_;
  std::mt19937& random_;
  std::vector<std::string> files_;
  std::vector<std::string> all_;
};

// The model: what the tree holds, and what a drop does to it, step by step.
class Model {
 public:
  std::map<std::string, std::string> contents;  // by real path

  explicit Model(const Sandbox& box) {
    // is_regular_file follows links, so links are excluded explicitly; only real files are
    // recorded.
    for (const auto& e : fs::recursive_directory_iterator(box.Path())) {
      if (e.is_regular_file() && !e.is_symlink()) {
        std::ifstream in(e.path(), std::ios::binary);
        contents[e.path().string()] = {std::istreambuf_iterator<char>(in), {}};
      }
    }
  }

  std::string Drop(const std::vector<std::string>& paths) {
    std::vector<std::pair<std::string, std::string>> entries;  // path, failure
    for (const std::string& p : paths) {
      struct stat st;
      // stat follows links: a dropped link to a file acts as that file, a link to a folder is
      // walked, and a dangling link is reported as missing.
      if (stat(p.c_str(), &st) != 0) {
        entries.push_back({p, "文件不存在"});
      } else if (S_ISDIR(st.st_mode)) {
        // The walk gets the folder path with exactly one trailing slash, whichever form was
        // dropped.
        Walk(p.back() == '/' ? p : p + "/", entries);
      } else if (S_ISREG(st.st_mode)) {
        entries.push_back({p, ""});
      } else {
        entries.push_back({p, "不是普通文件，已跳过"});
      }
    }
    std::string report;
    for (const auto& [path, failure] : entries) {
      if (!failure.empty()) {
        report += Failed(path, failure);
        continue;
      }
      char real[PATH_MAX];
      // A file reached twice (directly and through a link) resolves to one contents entry, so the
      // second visit sees what the first left.
      const std::string target = realpath(path.c_str(), real) ? real : path;
      struct stat st;
      stat(target.c_str(), &st);
      std::string& bytes = contents[target];
      // Checks run in this order: unreadable, then no mark (left, even if read-only), then
      // read-only. Only if all pass is the mark removed.
      if (access(target.c_str(), R_OK) != 0) {
        report += Failed(path, "没有权限");
      } else if (bytes.rfind(kMark, 0) != 0) {
        report += Left(path);
      } else if ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) {
        report += Failed(path, "只读文件");
      } else {
        bytes.erase(0, 3);
        report += Stripped(path);
      }
    }
    return report;
  }

 private:
  // Listing order, files first, then subfolders; links and FIFOs listed, never opened.
  void Walk(const std::string& folder, std::vector<std::pair<std::string, std::string>>& out) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
      // An unreadable folder becomes one failure line under its slash-ended path, and nothing
      // below it is listed.
      out.push_back({folder, "无法读取文件夹：没有权限"});
      return;
    }
    std::vector<std::string> subfolders;
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (e->d_type == DT_REG) out.push_back({folder + name, ""});
      if (e->d_type == DT_DIR) subfolders.push_back(name);
      if (e->d_type == DT_LNK) out.push_back({folder + name, "符号链接，未跟随"});
      if (e->d_type == DT_FIFO) out.push_back({folder + name, "不是普通文件，已跳过"});
    }
    closedir(dir);
    // Subfolders are walked only after the whole folder has been read, giving files first in
    // readdir order.
    for (const std::string& sub : subfolders) Walk(folder + sub + "/", out);
  }
};

TEST(Model, RandomTreesAndDropsDoWhatTheModelSays) {
  // With TAVREL_MODEL_SEED set, only that seed runs. Otherwise 300 consecutive seeds run from a
  // random start, each named in the trace so a failure can be replayed.
  const char* fixed = std::getenv("TAVREL_MODEL_SEED");
  const unsigned first =
      fixed ? static_cast<unsigned>(std::strtoul(fixed, nullptr, 10)) : std::random_device{}();
  const int trees = fixed ? 1 : 300;
  for (int t = 0; t < trees; ++t) {
    const unsigned seed = first + static_cast<unsigned>(t);
    SCOPED_TRACE("TAVREL_MODEL_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    Sandbox box;
    TreeMaker maker(box, random);
    maker.Folder("t", 0);
    // The model is rebuilt from disk each round, so the second drop starts from what the first
    // drop left.
    for (int round = 0; round < 2; ++round) {  // a second drop finds what the first left
      const std::vector<std::string> drop = maker.Drop();
      Model model(box);
      const std::string expected = model.Drop(drop);
      ASSERT_EQ(RunDrop(drop), expected);
      // Every file the model knows must hold exactly the bytes it predicts; the count check below
      // catches files added or lost.
      for (const auto& [path, bytes] : model.contents) {
        std::ifstream in(path, std::ios::binary);
        const std::string now{std::istreambuf_iterator<char>(in), {}};
        ASSERT_EQ(now, bytes) << path;
      }
      ASSERT_EQ(Model(box).contents.size(), model.contents.size()) << "files were added or lost";
    }
  }
  std::printf("%d random trees, 2 drops each, as the model says (first seed %u)\n", trees, first);
}

}  // namespace
}  // namespace tavrel::test
