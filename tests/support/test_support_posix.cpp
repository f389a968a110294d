// The POSIX side of the test support: temporary directories from mkdtemp,
// memory streams, the binary run by fork and exec with pipes, file times
// through stat and utimensat, and what the POSIX-only helpers need.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "support/test_support.h"
#include "support/test_support_posix.h"

namespace vesko::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vesko-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place and makes the directory for its owner
  // only, which is why giveTreeToUnprivilegedUser() must hand over the top directory as well.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  if (::testing::Test::HasFailure()) {
    // Left for a look at what the failing test made.
    std::fprintf(stderr, "scratch directory of the failing test kept: %s\n", path_.c_str());
    return;
  }
  std::error_code ec;
  // Restore permissions a test may have taken away, so everything goes.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator enters a directory only at the next increment, so rights added here are in
    // force by then. Links are left out because permissions() follows them and could change a
    // directory outside this one. Errors go to ec, as a destructor must not throw.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// open_memstream keeps the addresses of data_ and size_, so both must be initialised before the
// stream; a later initialiser would wipe what it stored.
CapturedStream::CapturedStream() : stream(open_memstream(&data_, &size_)) {
  if (!stream) throw std::runtime_error("open_memstream failed");
}

CapturedStream::~CapturedStream() {
  // Closing may still write to the buffer, so it comes before the free.
  std::fclose(stream);
  std::free(data_);
}

std::string CapturedStream::text() {
  // data_ and size_ are only up to date after a flush, and later writes may move the buffer, so
  // the caller gets a copy.
  std::fflush(stream);
  return std::string(data_, size_);
}

RunResult runVesko(const std::vector<std::string>& args, const std::string& cwd) {
  RunResult r = runVeskoWith(args, cwd, {});
  if (r.out.empty() && r.err.empty())
    ADD_FAILURE() << "vesko printed nothing (status " << r.status << "): did it run at all?";
  return r;
}

RunResult runVeskoWith(const std::vector<std::string>& args, const std::string& cwd,
                       const std::function<void()>& inChild) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> argv;
  std::string binary = VESKO_BINARY;
  argv.push_back(binary.data());
  // execv wants writable strings, and argv points into these copies, so the vector must not change
  // after the pointers are taken.
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // Runs after the streams are redirected and just before the exec, so rights dropped here also
    // decide whether the binary can be started. Status 125 then means dropRootRights() failed, 126
    // a failed chdir and 127 a failed exec.
    if (inChild) inChild();
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // While the parent holds a write end open, reading never reaches the end of the output.
  close(outPipe[1]);
  close(errPipe[1]);
  RunResult r;
  // Both pipes are drained together: reading one to its end first could block for good once the
  // child fills the other. A finished pipe gets descriptor -1, which poll ignores.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A process killed by SIGKILL (9) gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string inChildProcess(const std::function<std::string()>& work) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Text still buffered would be copied into the child and could be printed twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string text = work();
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Leaves without running destructors or exit handlers, so the child does not delete a TempDir
    // the parent still uses. A child killed during work() has written nothing, and the caller gets
    // an empty string.
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[65536];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

void dropRootRights() {
  if (geteuid() != 0) return;
  // The user goes last: without root's rights the groups could no longer be changed. This cannot
  // be undone, so call it only in a child process.
  if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0)
    _exit(125);
}

void giveTreeToUnprivilegedUser(const std::string& path) {
  if (geteuid() != 0) return;
  // lchown changes a link itself, not the file it points to, which may lie outside the tree.
  if (lchown(path.c_str(), kUnprivilegedId, kUnprivilegedId) != 0)
    throw std::runtime_error("cannot hand over " + path);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (lchown(it->path().c_str(), kUnprivilegedId, kUnprivilegedId) != 0)
      throw std::runtime_error("cannot hand over " + it->path().string());
}

bool unprivilegedCanReach(const std::string& dir) {
  // Asked in a child so that the test keeps its own rights. access() goes by the real user, which
  // setuid() changes too when root calls it. If the rights cannot be dropped the answer is empty,
  // which counts as no.
  return inChildProcess([&dir] {
           dropRootRights();
           return access(dir.c_str(), R_OK | X_OK) == 0 ? "yes" : "no";
         }) == "yes";
}

bool unprivilegedCanRunVesko() {
  return inChildProcess([] {
           dropRootRights();
           return access(VESKO_BINARY, X_OK) == 0 ? "yes" : "no";
         }) == "yes";
}


void createDirectories(const std::string& path) {
  std::filesystem::create_directories(path);  // throws on failure
}

FileStamp fileStamp(const std::string& path) {
  FileStamp s;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return s;
  s.found = true;
  s.access = UnixTime{static_cast<int64_t>(st.st_atim.tv_sec), static_cast<uint32_t>(st.st_atim.tv_nsec)};
  s.write = UnixTime{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<uint32_t>(st.st_mtim.tv_nsec)};
  return s;
}

void setFileStamp(const std::string& path, int64_t unixSeconds) {
  const timespec times[2] = {{static_cast<time_t>(unixSeconds), 0}, {static_cast<time_t>(unixSeconds), 0}};
  // Sets zero nanoseconds, as disguise() requires. For a symbolic link the link's own times
  // change, whereas fileStamp() reads those of its target.
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("cannot re-date " + path);
}

int64_t wallClockSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

bool writeSparseFile(const std::string& path, const std::vector<uint8_t>& head, uint64_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  const bool written = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
  // `size` must not be below the head's length, or this would cut the head off.
  const bool sparse = ftruncate(fd, static_cast<off_t>(size)) == 0;  // no blocks are written
  close(fd);
  if (!written) throw std::runtime_error("cannot write " + path);
  return sparse;
}

}  // namespace vesko::test
