#pragma once
// A directory tree deeper than any path may be, made with the *at() calls
// of POSIX: for the tests of wildcard searches that outgrow the path limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vesko::test {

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
