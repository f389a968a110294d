#pragma once
// What a folder tree holds, links not followed: each entry's path below the
// root with its file's size and a hash of its bytes, its link target, or a
// mark for a folder. Two snapshots compare equal when nothing in the tree
// changed, and a difference prints in a few lines.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesko::test {

using FolderSnapshot = std::map<std::string, std::string>;

inline FolderSnapshot snapshotOf(const std::string& root) {
  namespace fs = std::filesystem;
  FolderSnapshot snapshot;
  std::error_code ec;
  const fs::path top(root);
  for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().lexically_relative(top).generic_string();
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      snapshot[name] = "link to " + fs::read_symlink(it->path()).generic_string();
    } else if (fs::is_directory(status)) {
      snapshot[name + "/"] = "folder";
    } else {
      const std::vector<uint8_t> bytes = readFile(it->path().string());
      uint64_t hash = 14695981039346656037u;  // FNV-1a
      for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211u;
      snapshot[name] = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(hash);
    }
  }
  return snapshot;
}

// The entries' names alone, in order.
inline std::vector<std::string> namesOf(const FolderSnapshot& snapshot) {
  std::vector<std::string> names;
  for (const auto& [name, content] : snapshot) names.push_back(name);
  return names;
}

}  // namespace vesko::test
