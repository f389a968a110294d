#include "output/quarantine_lines.h"

#include <vector>

#include "output/quoting.h"
#include "platform/path_split.h"

namespace vesko {

namespace {

// The bytes that the batch file's quoting cannot hold: a double quote or
// a control character would end the quoted name or the line (as in the
// copy/move lines), and '*' or '?' would make the size check's for loop
// look for other files.
bool unsafeForCmd(unsigned char c) { return c == '"' || c < 32 || c == '*' || c == '?'; }

char separatorOf(QuarantineShell shell) { return shell == QuarantineShell::posix ? '/' : '\\'; }

// The path with its directory separators written as the shell's: for sh
// the path as the scripts name it ('/' between directories, a '\' of a
// POSIX name kept), for cmd every '/' and '\' a '\'.
std::string withSeparators(QuarantineShell shell, std::string_view path) {
  if (shell == QuarantineShell::posix) return portablePath(path);
  std::string p(path);
  for (char& c : p)
    if (c == '/' || c == '\\') c = separatorOf(shell);
  return p;
}

// The folder as given, without the separators it may end with (a folder
// of separators only stays one).
std::string folderOf(QuarantineShell shell, const std::string& dir) {
  std::string d = withSeparators(shell, dir);
  while (d.size() > 1 && d.back() == separatorOf(shell)) d.pop_back();
  return d;
}

// A name between double quotes in a batch file, '%' doubled; `levels` 2
// for a name in a line that the batch file writes into another batch file.
std::string cmdQuoted(std::string_view name, int levels = 1) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '%') quoted.append(levels == 2 ? "%%%" : "%");
  }
  quoted += '"';
  return quoted;
}

// The parts of the target below the folder: the path's own parts, "abs"
// (and the drive letter) before those of an absolute path, "." dropped and
// ".." written "dotdot", so that nothing lands outside the folder.
std::vector<std::string> targetParts(QuarantineShell shell, const std::string& path) {
  const char sep = separatorOf(shell);
  std::string p = withSeparators(shell, path);
  std::vector<std::string> parts;
  if (shell == QuarantineShell::cmd && p.size() >= 2 && p[1] == ':') {
    parts = {"abs", p.substr(0, 1)};
    p = p.substr(2);
  } else if (!p.empty() && p[0] == sep) {
    parts = {"abs"};
  }
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(sep, start);
    if (end == std::string::npos) end = p.size();
    const std::string part = p.substr(start, end - start);
    if (part == "..")
      parts.push_back("dotdot");
    else if (!part.empty() && part != ".")
      parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts, size_t count, char sep) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i) text += sep;
    text += parts[i];
  }
  return text;
}

std::string below(const std::string& folder, const std::string& rest, char sep) {
  if (!folder.empty() && folder.back() == sep) return folder + rest;
  return folder + sep + rest;
}

// The opening lines of undo.sh, each a shell word for printf.
std::string undoHeader() {
  static const char* const lines[] = {
      "#!/bin/sh",
      "# Puts back the files set aside here. Run it from the folder the script",
      "# that set them aside ran in.",
      "# vesko_put_back TARGET FILE FOLDER...: moves TARGET back to FILE unless",
      "# a file stands at FILE; then removes the FOLDERs below the quarantine",
      "# folder, deepest first, as far as they are empty (also when the script",
      "# stopped before it moved TARGET).",
      "vesko_put_back() {",
      "  if [ -e \"$1\" ] || [ -L \"$1\" ]; then",
      "    if [ -e \"$2\" ] || [ -L \"$2\" ]; then",
      "      printf '%s : a file is in the way, not put back\\n' \"$2\" >&2",
      "      return 0",
      "    fi",
      "    mv -- \"$1\" \"$2\" || return 0",
      "  fi",
      "  shift 2",
      "  [ $# -eq 0 ] || rmdir -- \"$@\" 2>/dev/null || :",
      "}",
  };
  std::string words;
  for (const char* line : lines) {
    if (!words.empty()) words += ' ';
    words += shellQuoted(line);
  }
  return words;
}

std::string posixEntry(const std::string& dir, const std::string& path, uint64_t size,
                       const std::vector<std::string>& parts) {
  const std::string folder = folderOf(QuarantineShell::posix, dir);
  const std::string source = shellQuoted(withSeparators(QuarantineShell::posix, path));
  const std::string target = shellQuoted(below(folder, joined(parts, parts.size(), '/'), '/'));
  std::string undo = "vesko_put_back " + target + " " + source;
  for (size_t n = parts.size() - 1; n >= 1; --n)
    undo.append(" ").append(shellQuoted(below(folder, joined(parts, n, '/'), '/')));
  return "vesko_set_aside " + source + " " + target + " " + std::to_string(size) + " " +
         shellQuoted(undo) + "\n";
}

// Every check of the batch file looks at what is on disk (a file's size, a
// name that exists) rather than at exit codes, which some cmd versions
// report unreliably to "||".
std::string cmdEntry(const std::string& dir, const std::string& path, uint64_t size,
                     const std::vector<std::string>& parts) {
  const std::string folder = folderOf(QuarantineShell::cmd, dir);
  const std::string undoFile = cmdQuoted(below(folder, "undo.cmd", '\\'));
  const std::string name = withSeparators(QuarantineShell::cmd, path);
  const std::string targetName = below(folder, joined(parts, parts.size(), '\\'), '\\');
  const std::string source = cmdQuoted(name), target = cmdQuoted(targetName);
  const std::string source2 = cmdQuoted(name, 2), target2 = cmdQuoted(targetName, 2);
  const std::string go = "if defined vesko_go ";
  std::string lines;
  // Each line tests the flag again: no block of lines is parsed ahead, so
  // the flag set by one line is seen by the next.
  lines += "set \"vesko_go=1\"\n";
  lines += "for %%F in (" + source + ") do if not \"%%~zF\"==\"" + std::to_string(size) +
           "\" set \"vesko_go=\"\n";
  lines += "if not defined vesko_go echo " + source + " : not the file of " +
           std::to_string(size) + " bytes the run saw, left in place 1>&2\n";
  lines += go + "if exist " + target + " echo " + source + " : " + target +
           " exists, left in place 1>&2\n";
  lines += go + "if exist " + target + " set \"vesko_go=\"\n";
  // The undo lines, written before the folder is made and the file moved,
  // so that undo.cmd also removes a folder made just before a stop; the
  // script stops when undo.cmd did not grow.
  lines += go + "for %%U in (" + undoFile + ") do set \"vesko_undo=%%~zU\"\n";
  lines += go + ">>" + undoFile + " echo if exist " + target2 + " if exist " + source2 + " echo " +
           source2 + " : a file is in the way, not put back\n";
  lines += go + ">>" + undoFile + " echo if exist " + target2 + " if not exist " + source2 +
           " move " + target2 + " " + source2 + " ^>nul\n";
  for (size_t n = parts.size() - 1; n >= 1; --n)
    lines += go + ">>" + undoFile + " echo rd " +
             cmdQuoted(below(folder, joined(parts, n, '\\'), '\\'), 2) + " 2^>nul\n";
  lines += go + "for %%U in (" + undoFile + ") do if \"%%~zU\"==\"%vesko_undo%\" exit /b 1\n";
  if (parts.size() > 1) {
    const std::string targetDir = cmdQuoted(below(folder, joined(parts, parts.size() - 1, '\\'), '\\'));
    lines += go + "if not exist " + targetDir.substr(0, targetDir.size() - 1) + "\\\" md " +
             targetDir + "\n";
  }
  // A move that failed leaves no target: the script stops there.
  lines += go + "move " + source + " " + target + " >nul\n";
  lines += go + "if not exist " + target + " exit /b 1\n";
  return lines;
}

}  // namespace

bool quarantineNameSafe(QuarantineShell shell, const std::string& name) {
  if (shell == QuarantineShell::posix) return true;
  for (char c : name)
    if (unsafeForCmd(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string quarantineTargetBelow(QuarantineShell shell, const std::string& path) {
  const std::vector<std::string> parts = targetParts(shell, path);
  return joined(parts, parts.size(), separatorOf(shell));
}

std::string quarantineHead(QuarantineShell shell, const std::string& dir) {
  const std::string folder = folderOf(shell, dir);
  if (shell == QuarantineShell::posix) {
    const std::string undo = shellQuoted(below(folder, "undo.sh", '/'));
    return "#!/bin/sh\n"
           "# Sets files aside into " + controlsMasked(folder) + ", each under its own path;\n"
           "# undo.sh there puts them back. Run both from this folder.\n"
           "set -e\n"
           "mkdir -p -- " + shellQuoted(folder) + "\n"
           "[ -e " + undo + " ] || [ -L " + undo + " ] || printf '%s\\n' " + undoHeader() + " > " +
           undo + "\n"
           "# vesko_set_aside FILE TARGET SIZE UNDO: moves FILE to TARGET unless TARGET\n"
           "# exists or FILE is no longer the file of SIZE bytes the run saw; the line\n"
           "# UNDO, which moves it back, goes into undo.sh first.\n"
           "vesko_set_aside() {\n"
           "  if ! [ -f \"$1\" ] || [ \"$(wc -c < \"$1\" | tr -dc 0-9)\" != \"$3\" ]; then\n"
           "    printf '%s : not the file of %s bytes the run saw, left in place\\n' \"$1\" \"$3\" >&2\n"
           "  elif [ -e \"$2\" ] || [ -L \"$2\" ]; then\n"
           "    printf '%s : %s exists, left in place\\n' \"$1\" \"$2\" >&2\n"
           "  else\n"
           "    printf '%s\\n' \"$4\" >> " + undo + "\n"
           "    mkdir -p -- \"${2%/*}\"\n"
           "    mv -- \"$1\" \"$2\"\n"
           "  fi\n"
           "}\n";
  }
  const std::string undo = cmdQuoted(below(folder, "undo.cmd", '\\'));
  const std::string quoted = cmdQuoted(folder);
  // "NAME\" exists only as a folder.
  const std::string folderTest = quoted.substr(0, quoted.size() - 1) + "\\\"";
  return "@echo off\n"
         "rem Sets files aside into " + cmdQuoted(folder) + ", each under its own path;\n"
         "rem undo.cmd there puts them back. Run both from this folder.\n"
         "setlocal EnableExtensions DisableDelayedExpansion\n"
         "if not exist " + folderTest + " md " + quoted + "\n"
         "if not exist " + folderTest + " exit /b 1\n"
         "if not exist " + undo + " echo @echo off>" + undo + "\n"
         "if not exist " + undo + " exit /b 1\n";
}

bool quarantineEntry(QuarantineShell shell, const std::string& dir, const std::string& path,
                     uint64_t size, std::string& lines) {
  if (!quarantineNameSafe(shell, path)) return false;
  const std::vector<std::string> parts = targetParts(shell, path);
  if (parts.empty() || (parts.size() == 1 && parts[0] == "abs")) return false;
  lines = shell == QuarantineShell::posix ? posixEntry(dir, path, size, parts)
                                           : cmdEntry(dir, path, size, parts);
  return true;
}

std::string quarantineTail(QuarantineShell shell, const std::string& dir) {
  const std::string folder = folderOf(shell, dir);
  if (shell == QuarantineShell::posix)
    return "printf 'Set aside into %s; %s puts the files back.\\n' " + shellQuoted(folder) + " " +
           shellQuoted(below(folder, "undo.sh", '/')) + "\n";
  return "echo Set aside into " + cmdQuoted(folder) + "; " +
         cmdQuoted(below(folder, "undo.cmd", '\\')) + " puts the files back.\n";
}

}  // namespace vesko
