// Where a check's time goes: every file of a tree is checked by each way in
// turn, one system call sequence at a time, on one thread and on several,
// warm (each way runs once untimed first). Not a test: it prints figures.
//   check_steps TREE [THREADS]
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bom_strip.h"

namespace {

// A file named by an open folder descriptor and a name in it, so each check can use openat without
// building a path.
struct File {
  // Descriptor pushed to `folders` by Collect and never closed, so it stays valid while every
  // check runs.
  int folder;
  std::string name;
};

// Every regular file below `fd`, with its folder held open.
void Collect(int fd, std::vector<File>& files, std::vector<int>& folders) {
  folders.push_back(fd);
  // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a dup and
  // `fd` stays open for the files collected here.
  DIR* dir = fdopendir(dup(fd));
  std::vector<std::string> subs;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Entries whose reported type is neither regular file nor folder are skipped.
    if (e->d_type == DT_REG) files.push_back({fd, name});
    if (e->d_type == DT_DIR) subs.push_back(name);
  }
  closedir(dir);
  for (const std::string& s : subs) {
    // Folders that fail to open are skipped silently; O_NOFOLLOW keeps a symbolic link from being
    // entered as a folder.
    const int sub = openat(fd, s.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) Collect(sub, files, folders);
  }
}

using Check = std::function<bool(const File&)>;

// True only when a full 3 bytes come back and the first is 0xEF; a short read or a failed pread
// counts as unmarked.
bool Marked(int fd) {
  std::array<unsigned char, 3> head{};
  return pread(fd, head.data(), head.size(), 0) == 3 && head[0] == 0xEF;
}

// The file opened as a check opens it: path only, its type, then for reading
// through /proc (`proc` is /proc/self/fd).
int Reopened(const File& f, int proc) {
  // An O_PATH descriptor cannot be read, so it is used only for fstat and then reopened for
  // reading through its /proc entry.
  const int fd = openat(f.folder, f.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  fstat(fd, &st);
  const int file =
      openat(proc, std::to_string(fd).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // Only the O_PATH descriptor is closed here; the caller closes the readable one returned.
  close(fd);
  return file;
}

// Wall time for every file checked once, split across `threads`. Each thread claims 16 indices at
// a time, so with 40 files the claims start at 0, 16, 32, and the next claim, 48, ends that
// thread.
double Time(const std::vector<File>& files, const Check& check, unsigned threads) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> marked{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::jthread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      constexpr std::size_t kBatch = 16;
      for (std::size_t at; (at = next.fetch_add(kBatch)) < files.size();) {
        for (std::size_t i = at; i < std::min(at + kBatch, files.size()); ++i) {
          marked += check(files[i]);
        }
      }
    });
  }
  // Clearing the pool joins each jthread, so the time is read only after the last check ends.
  pool.clear();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TREE [THREADS]\n", argv[0]);
    return 2;
  }
  // 32 threads when none are given.
  const unsigned many = argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : 32;
  std::vector<File> files;
  std::vector<int> folders;
  Collect(open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC), files, folders);
  const int proc = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const auto fs = tavrel::MakePlatformFileServices();

  const std::vector<std::pair<const char*, Check>> ways = {
      {"open, read 3 bytes, close (the floor's)",
       [](const File& f) {
         const int fd = openat(f.folder, f.name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
         const bool m = Marked(fd);
         close(fd);
         return m;
       }},
      {"O_PATH open, close",
       [](const File& f) {
         close(openat(f.folder, f.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
         return false;
       }},
      {"O_PATH open, fstat, close",
       [](const File& f) {
         const int fd = openat(f.folder, f.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
         struct stat st;
         fstat(fd, &st);
         close(fd);
         return false;
       }},
      {"O_PATH open, fstat, reopen by /proc, close both",
       [&](const File& f) {
         close(Reopened(f, proc));
         return false;
       }},
      {"the same, and read 3 bytes",
       [&](const File& f) {
         const int file = Reopened(f, proc);
         const bool m = Marked(file);
         close(file);
         return m;
       }},
      {"the run's check (ExamineFile)",
       [&](const File& f) { return tavrel::ExamineFile(*fs, f.folder, f.name).marked; }},
  };
  std::printf("%zu files in %zu folders; microseconds per file (wall), 1 thread and %u\n",
              files.size(), folders.size(), many);
  // Turns a run's seconds into microseconds per file: 0.5 s over 100,000 files gives 5.
  const auto per_file = [&](double seconds) {
    return seconds * 1e6 / static_cast<double>(files.size());
  };
  for (const auto& [name, check] : ways) {
    // The untimed run warms caches, so both timed runs start from the same state.
    Time(files, check, many);  // warm
    const double one = Time(files, check, 1);
    const double all = Time(files, check, many);
    std::printf("  %-50s %6.2f   %6.2f\n", name, per_file(one), per_file(all));
  }
  return 0;
}
