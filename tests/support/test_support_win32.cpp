// The Windows side of the test support: temporary directories below
// GetTempPathA, streams captured in temporary files, the binary started by
// CreateProcessA with its standard streams on pipes, and file times through
// GetFileTime and SetFileTime. Paths go to the W functions in their long
// form (widePath), so that names beyond ASCII and beyond MAX_PATH
// characters reach the file system as the program's A functions see them.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "support/test_support_win32.h"

namespace vesko::test {

namespace {

std::string lastError(const std::string& what) {
  return what + " failed (error " + std::to_string(GetLastError()) + ")";
}

// Closes a handle at the end of its scope.
struct OwnedHandle {
  HANDLE h = INVALID_HANDLE_VALUE;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : h(handle) {}
  ~OwnedHandle() { close(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  bool valid() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  void close() {
    if (valid()) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
};

// Removes a directory tree given in the form widePath makes. Read-only and hidden
// attributes a test set are cleared first: DeleteFile refuses a read-only
// file. Links and junctions are removed, never followed.
void removeTree(const std::wstring& dir) {
  WIN32_FIND_DATAW data;
  const HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + L"\\" + name;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (directory && !link) {
        removeTree(path);
      } else if (directory) {
        RemoveDirectoryW(path.c_str());
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &data));
    FindClose(search);
  }
  SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(dir.c_str());
}

// The MSVCRT rules by which the child's C runtime splits its command line:
// an argument with a space, a tab or a double quote, or an empty one, is
// enclosed in double quotes; inside, a quote is escaped with a backslash,
// and backslashes are doubled where they come before a quote (also the
// closing one). Other backslashes stand for themselves.
std::string quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string q = "\"";
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    q.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    q += c;
  }
  q.append(2 * backslashes, '\\');
  q += '"';
  return q;
}

// The vesko binary: built next to the test program.
std::string veskoBinary() {
  std::string self(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n == 0) throw std::runtime_error(lastError("GetModuleFileNameA"));
    if (n < self.size()) {
      self.resize(n);
      break;
    }
    self.resize(self.size() * 2);
  }
  const std::string built = VESKO_BINARY;
  const size_t nameAt = built.find_last_of("/\\");
  return self.substr(0, self.find_last_of("/\\") + 1) +
         (nameAt == std::string::npos ? built : built.substr(nameAt + 1));
}

// Reads a pipe to its end.
void drain(HANDLE pipe, std::string& into) {
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buf, sizeof buf, &got, nullptr) && got > 0) into.append(buf, got);
}

std::string withLineFeeds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// File times: 100-ns units since 1601, converted here without the code
// under test.
constexpr int64_t kUnitsPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

UnixTime unixTimeOf(const FILETIME& t) {
  const int64_t units =
      static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  int64_t seconds = units / kUnitsPerSecond;
  int64_t rest = units % kUnitsPerSecond;
  if (rest < 0) {
    rest += kUnitsPerSecond;
    --seconds;
  }
  return UnixTime{seconds - kSecondsFrom1601To1970, static_cast<uint32_t>(rest * 100)};
}

FILETIME fileTimeOf(int64_t unixSeconds) {
  const uint64_t units = static_cast<uint64_t>((unixSeconds + kSecondsFrom1601To1970) * kUnitsPerSecond);
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(units & 0xFFFFFFFFu);
  t.dwHighDateTime = static_cast<DWORD>(units >> 32);
  return t;
}

// Opens a file or directory for its attributes and times.
HANDLE openForTimes(const std::string& path, DWORD access) {
  return CreateFileW(widePath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

std::wstring widePath(const std::string& path) {
  if (path.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
  if (wide.rfind(L"\\\\", 0) == 0) return wide;  // already \\?\ or a share
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  full.resize(written);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return full;
}

TempDir::TempDir() {
  char base[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof base, base);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error(lastError("GetTempPathA"));
  static std::atomic<unsigned> made{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = std::string(base) + "vesko-test-" + std::to_string(GetCurrentProcessId()) +
                             "-" + std::to_string(made++) + "-" + std::to_string(GetTickCount() % 100000);
    if (CreateDirectoryA(name.c_str(), nullptr)) {
      path_ = name;
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error(lastError("CreateDirectoryA below the temporary directory"));
}

TempDir::~TempDir() {
  if (::testing::Test::HasFailure()) {
    // Left for a look at what the failing test made.
    std::fprintf(stderr, "scratch directory of the failing test kept: %s\n", path_.c_str());
    return;
  }
  removeTree(widePath(path_));
}

namespace {

// A new file below the temporary directory, deleted when its stream closes
// ('D'), opened for update in binary mode.
FILE* openTemporaryFile() {
  char dir[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof dir, dir);
  if (n == 0 || n > MAX_PATH || GetTempFileNameA(dir, "vsk", 0, name) == 0)
    throw std::runtime_error(lastError("GetTempFileNameA"));
  FILE* f = std::fopen(name, "w+bD");
  if (!f) {
    DeleteFileA(name);
    throw std::runtime_error(std::string("cannot open ") + name);
  }
  return f;
}

}  // namespace

CapturedStream::CapturedStream() : stream(openTemporaryFile()) {}

CapturedStream::~CapturedStream() { std::fclose(stream); }

std::string CapturedStream::text() {
  std::fflush(stream);
  std::string text;
  if (std::fseek(stream, 0, SEEK_SET) == 0) {
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, stream)) > 0;) text.append(buf, n);
  }
  std::fseek(stream, 0, SEEK_END);  // later writes go on after what was read
  return text;
}

RunResult runVeskoRaw(const std::vector<std::string>& args, const std::string& cwd) {
  const std::string binary = veskoBinary();
  // argv[0] is split by other rules (no escapes): quotes only around it.
  std::string commandLine(1, '"');
  commandLine.append(binary).append(1, '"');
  for (const std::string& a : args) commandLine.append(1, ' ').append(quoted(a));

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead.h, &outWrite.h, &inherit, 0) || !CreatePipe(&errRead.h, &errWrite.h, &inherit, 0))
    throw std::runtime_error(lastError("CreatePipe"));
  // The child gets only the write ends, so each pipe ends when it exits.
  SetHandleInformation(outRead.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead.h, HANDLE_FLAG_INHERIT, 0);
  OwnedHandle input(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr));

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.h;
  startup.hStdOutput = outWrite.h;
  startup.hStdError = errWrite.h;
  PROCESS_INFORMATION process{};
  // Wine now and then fails to start a process while many start at once
  // (ERROR_INTERNAL_ERROR, before anything of the program ran): the start
  // is tried again.
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessA(binary.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(),
                       &startup, &process))
      break;
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 5)
      throw std::runtime_error(lastError("CreateProcessA of " + binary));
    Sleep(100 * attempt);
  }
  OwnedHandle processHandle(process.hProcess);
  CloseHandle(process.hThread);
  outWrite.close();
  errWrite.close();
  input.close();

  RunResult r;
  std::thread errReader([&] { drain(errRead.h, r.err); });
  drain(outRead.h, r.out);
  errReader.join();
  WaitForSingleObject(processHandle.h, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(processHandle.h, &code);
  r.status = static_cast<int>(code);
  return r;
}

RunResult runVesko(const std::vector<std::string>& args, const std::string& cwd) {
  RunResult r = runVeskoRaw(args, cwd);
  if (r.out.empty() && r.err.empty())
    ADD_FAILURE() << "vesko printed nothing (status " << r.status << "): did it run at all?";
  r.out = withLineFeeds(r.out);
  r.err = withLineFeeds(r.err);
  return r;
}

void createDirectories(const std::string& path) {
  // Each prefix that ends before a separator, then the whole path; a
  // drive's root ("C:") exists already.
  for (size_t at = path.find_first_of("/\\", 1); at != std::string::npos;
       at = path.find_first_of("/\\", at + 1)) {
    const std::string prefix = path.substr(0, at);
    if (prefix.empty() || prefix.back() == ':' || prefix.back() == '/' || prefix.back() == '\\') continue;
    CreateDirectoryW(widePath(prefix).c_str(), nullptr);
  }
  CreateDirectoryW(widePath(path).c_str(), nullptr);
  const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    throw std::runtime_error("cannot make the directory " + path);
}

FileStamp fileStamp(const std::string& path) {
  FileStamp s;
  OwnedHandle h(openForTimes(path, FILE_READ_ATTRIBUTES));
  FILETIME access, write;
  if (!h.valid() || !GetFileTime(h.h, nullptr, &access, &write)) return s;
  s.found = true;
  s.access = unixTimeOf(access);
  s.write = unixTimeOf(write);
  return s;
}

void setFileStamp(const std::string& path, int64_t unixSeconds) {
  OwnedHandle h(openForTimes(path, FILE_WRITE_ATTRIBUTES));
  const FILETIME t = fileTimeOf(unixSeconds);
  if (!h.valid() || !SetFileTime(h.h, nullptr, &t, &t)) throw std::runtime_error(lastError("re-dating " + path));
}

int64_t wallClockSeconds() {
  // The C runtime's own conversion of GetSystemTimeAsFileTime.
  return static_cast<int64_t>(_time64(nullptr));
}

bool writeSparseFile(const std::string& path, const std::vector<uint8_t>& head, uint64_t size) {
  OwnedHandle h(CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) throw std::runtime_error(lastError("creating " + path));
  DWORD written = 0;
  if (!WriteFile(h.h, head.data(), static_cast<DWORD>(head.size()), &written, nullptr) || written != head.size())
    throw std::runtime_error(lastError("writing " + path));
  // Marked sparse, the file's end is moved without a cluster for what lies
  // between; a file system without sparse files fails the mark, and its
  // end of file would take 4 GiB of the disk.
  DWORD returned = 0;
  if (!DeviceIoControl(h.h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr)) return false;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  return SetFilePointerEx(h.h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h.h);
}

}  // namespace vesko::test
