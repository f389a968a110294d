// Stand-in lines for the quarantine script until its writer is built in:
// enough for the report to carry and choose among them.
#include "output/quarantine_lines.h"
#include "output/quoting.h"

namespace vesko {

std::string quarantineHead(QuarantineShell shell, const std::string& dir) {
  if (shell == QuarantineShell::cmd) return std::string("@echo off\r\nrem set aside into ") + dir + "\r\n";
  return std::string("#!/bin/sh\nset -e\nq=") + shellQuoted(dir) + "\n";
}

bool quarantineEntry(QuarantineShell shell, const std::string& dir, const std::string& path,
                     uint64_t size, std::string& lines) {
  (void)dir;
  (void)size;
  if (shell == QuarantineShell::cmd) {
    for (char c : path)
      if (c == '"' || c == '%' || static_cast<unsigned char>(c) < 32) return false;
    lines += std::string("move \"") + path + "\" \"%q%\"\r\n";
    return true;
  }
  lines += std::string("mv -- ") + shellQuoted(path) + " \"$q\"\n";
  return true;
}

std::string quarantineTail(QuarantineShell shell, const std::string& dir) {
  (void)dir;
  return shell == QuarantineShell::cmd ? "rem done\r\n" : "# done\n";
}

}  // namespace vesko
