#pragma once
// Helpers for the argument-expansion tests: run expandArguments on a list of
// texts, capture its error stream, and work inside a directory for a while.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <cstdint>
#include <vector>

#include "args/expand.h"
#include "support/test_support.h"

namespace vesko::test {

struct Expansion {
  int status = -1;
  std::vector<std::string> args;  // the expanded vector, entry 0 included
  bool twoNullsAfter = false;     // argv[argc] and argv[argc + 1] are null
  std::string err;
};

inline Expansion expandTexts(std::vector<std::string> texts) {
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(texts.size());
  char** vector = argv.data();

  test::CapturedStream err;
  Expansion e;
  e.status = expandArguments(argc, vector, err.stream);
  e.err = err.text();
  if (e.status == 0) {
    for (int i = 0; i < argc; ++i) e.args.emplace_back(vector[i]);
    e.twoNullsAfter = vector[argc] == nullptr && (vector == argv.data() || vector[argc + 1] == nullptr);
  }
  return e;
}

// Makes `dir` the current directory until the end of the scope.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() {
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

// A chain of directories whose path outgrows every limit, each holding a file
// f.jpg with the given content; made and removed relative to open directory
// handles, since the full path of the deeper levels cannot be used.
class DeepTree {
 public:
  DeepTree(const std::string& root, int depth, const std::string& name, const std::string& content)
      : name_(name) {
    fds_.push_back(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < depth; ++i) {
      const int fd = fds_.back();
      if (mkdirat(fd, name.c_str(), 0700) != 0) break;
      const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub < 0) break;
      fds_.push_back(sub);
      const int file = openat(sub, "f.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      const bool written =
          file >= 0 && write(file, content.data(), content.size()) == static_cast<ssize_t>(content.size());
      if (file >= 0) close(file);
      if (!written) break;
    }
  }
  ~DeepTree() {
    for (size_t i = fds_.size() - 1; i > 0; --i) {
      unlinkat(fds_[i], "f.jpg", 0);
      close(fds_[i]);
      unlinkat(fds_[i - 1], name_.c_str(), AT_REMOVEDIR);
    }
    close(fds_[0]);
  }
  DeepTree(const DeepTree&) = delete;
  DeepTree& operator=(const DeepTree&) = delete;
  int depth() const { return static_cast<int>(fds_.size()) - 1; }

 private:
  std::string name_;
  std::vector<int> fds_;
};

}  // namespace vesko::test
