// race_swapper ROOT NAME[=OTHER]...: the hostile owner of a tree that is
// being dropped. Each NAME (a path below ROOT) is swapped with "NAME~" beside
// it, or with OTHER (a path from ROOT, which may lead out of it), in one step
// (renameat2 with RENAME_EXCHANGE: a folder or file for a link, a FIFO, a
// device node or another folder, and back), pairs picked at random, as fast
// as it can until its standard input ends. Then every pair is put back as it
// was and "swaps N failed M" is written. "ready" is written once the loop is
// about to start. (Not a signal: ThreadSanitizer defers a handler until the
// program calls into it, which this loop of bare system calls never does.)
//
// The folders of each pair are opened before the first swap, so the swapper
// itself never follows one of its own links.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Whether standard input has ended (or holds something: either means stop).
bool StopRequested() {
  pollfd input = {STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) != 0;
}

// A name and the folder it is in.
struct Place {
  int folder = -1;
  std::string name;
};

struct Pair {
  Place one;
  Place other;
  bool swapped = false;
};

bool Exchange(Pair& pair) {
  if (renameat2(pair.one.folder, pair.one.name.c_str(), pair.other.folder, pair.other.name.c_str(),
                RENAME_EXCHANGE) != 0) {
    return false;
  }
  pair.swapped = !pair.swapped;
  return true;
}

bool Open(int root, const std::string& rel, Place& place) {
  const std::size_t slash = rel.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : rel.substr(0, slash);
  place.folder = openat(root, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  place.name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  if (place.folder < 0) std::perror(rel.c_str());
  return place.folder >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: race_swapper ROOT NAME...\n");
    return 2;
  }
  const int root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    std::perror(argv[1]);
    return 2;
  }
  std::vector<Pair> pairs;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    Pair pair;
    if (!Open(root, name, pair.one) ||
        !Open(root, equals == std::string::npos ? name + "~" : arg.substr(equals + 1),
              pair.other)) {
      return 2;
    }
    pairs.push_back(pair);
  }

  std::printf("ready\n");
  std::fflush(stdout);
  std::uint64_t swaps = 0;
  std::uint64_t failed = 0;
  std::uint64_t random = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15u | 1u;
  // Asked every few swaps: a swap costs about as much as the question.
  for (std::uint64_t round = 0; round % 16 != 0 || !StopRequested(); ++round) {
    random ^= random << 13;
    random ^= random >> 7;
    random ^= random << 17;
    Exchange(pairs[random % pairs.size()]) ? ++swaps : ++failed;
  }
  for (Pair& pair : pairs) {
    if (pair.swapped && !Exchange(pair)) ++failed;
  }
  std::printf("swaps %ju failed %ju\n", static_cast<std::uintmax_t>(swaps),
              static_cast<std::uintmax_t>(failed));
  return 0;
}
