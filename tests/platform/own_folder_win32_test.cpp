// The folder services on Windows: a symbolic link, to a file or a folder, is
// reported as a link, never opened as a folder and never written through.
// Where the system lets no one make a link (no privilege, no developer mode,
// an emulator without links) the test says so and is skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/own_folder.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::TempDir;

std::string readText(const std::string& path) {
  const std::vector<uint8_t> bytes = test::readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

bool makeLink(const std::string& link, const std::string& target, bool folder) {
  const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;  // unprivileged
  return CreateSymbolicLinkA(link.c_str(), target.c_str(), flags) != 0 &&
         (GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A junction, which needs no privilege: the folder `link` made into a mount
// point reparse point naming `target` (an absolute path).
bool makeJunction(const std::string& link, const std::string& target) {
  if (!CreateDirectoryA(link.c_str(), nullptr)) return false;
  const HANDLE h = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::wstring substitute = L"\\??\\";
  for (char c : target) substitute += static_cast<wchar_t>(c == '/' ? '\\' : c);
  const size_t substituteBytes = substitute.size() * sizeof(wchar_t);
  // The mount point buffer: tag, lengths, then the substitute name and an
  // empty print name, each ended by a null character.
  std::vector<char> buffer(8 + 8 + substituteBytes + 2 * sizeof(wchar_t), 0);
  auto put16 = [&](size_t at, size_t v) {
    buffer[at] = static_cast<char>(v & 0xFF);
    buffer[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  put16(4, buffer.size() - 8);        // data length
  put16(8, 0);                        // substitute name offset
  put16(10, substituteBytes);         // substitute name length
  put16(12, substituteBytes + 2);     // print name offset
  put16(14, 0);                       // print name length
  std::memcpy(buffer.data() + 16, substitute.data(), substituteBytes);
  DWORD got = 0;
  const bool made = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), nullptr, 0, &got, nullptr);
  CloseHandle(h);
  return made && (GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::string absolute(const std::string& path) {
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return n == 0 || n >= MAX_PATH ? path : std::string(full, n);
}

TEST(OwnFolderWin32, AJunctionIsReportedAsALinkAndNeverOpened) {
  TempDir dir;
  test::createDirectories(dir.file("photos"));
  test::writeFile(dir.file("photos/000001.jpg"), std::string("photo bytes"));
  test::createDirectories(dir.file("f"));
  if (!makeJunction(dir.file("f\\t"), absolute(dir.file("photos"))))
    GTEST_SKIP() << "no junction can be made here";
  OpenFolder folder, none;
  ASSERT_TRUE(openFolder(dir.file("f").c_str(), folder));
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(listFolder(folder, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, EntryKind::link);
  EXPECT_EQ(entryKindAt(dir.file("f\\t").c_str()), EntryKind::link);
  EXPECT_FALSE(openSubfolder(folder, "t", none));
  EXPECT_FALSE(openFolder(dir.file("f\\t").c_str(), none));
  EXPECT_FALSE(removeFileIn(folder, "t"));
  EXPECT_EQ(readText(dir.file("photos/000001.jpg")), "photo bytes");
}

TEST(OwnFolderWin32, ALinkIsReportedAsOneAndNeverWrittenThrough) {
  TempDir dir;
  test::writeFile(dir.file("photo.jpg"), std::string("photo bytes"));
  test::createDirectories(dir.file("photos"));
  test::createDirectories(dir.file("f"));
  if (!makeLink(dir.file("f\\to-file"), dir.file("photo.jpg"), false) ||
      !makeLink(dir.file("f\\to-folder"), dir.file("photos"), true) ||
      !makeLink(dir.file("f\\dangling"), dir.file("made-through-the-link"), false))
    GTEST_SKIP() << "no symbolic links can be made here";
  OpenFolder folder, none;
  ASSERT_TRUE(openFolder(dir.file("f").c_str(), folder));
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(listFolder(folder, entries));
  ASSERT_EQ(entries.size(), 3u);
  for (const FolderEntry& entry : entries) EXPECT_EQ(entry.kind, EntryKind::link) << entry.name;
  EXPECT_EQ(entryKindAt(dir.file("f\\to-folder").c_str()), EntryKind::link);
  EXPECT_FALSE(openFolder(dir.file("f\\to-folder").c_str(), none));
  EXPECT_FALSE(openSubfolder(folder, "to-folder", none));
  for (const char* name : {"to-file", "to-folder", "dangling"})
    EXPECT_FALSE(writeNewFile(folder, name, "thumbnail", 9)) << name;
  std::string text;
  EXPECT_FALSE(readFileIn(folder, "to-file", 100, text));
  EXPECT_EQ(readText(dir.file("photo.jpg")), "photo bytes");
  EXPECT_EQ(GetFileAttributesA(dir.file("made-through-the-link").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(removeFileIn(folder, "to-file"));
  EXPECT_EQ(readText(dir.file("photo.jpg")), "photo bytes");
}

}  // namespace
}  // namespace vesko
