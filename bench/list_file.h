#pragma once
// The list files the bench tools take as @FILE: one path a line, line ends
// of either kind, empty lines passed over.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Appends the paths listed in `path` to `files`; false when it cannot be
// opened.
inline bool readList(const char* path, std::vector<std::string>& files) {
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    if (n > 0) files.emplace_back(line);
  }
  std::fclose(f);
  return true;
}
