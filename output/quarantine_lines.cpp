#include "output/quarantine_lines.h"

#include <vector>

#include "args/own_folders.h"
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

// What the marker file says to someone who opens it.
const char* const kMarkerText =
    "This folder holds files that a vesko quarantine script set aside.";

// The opening lines of a POSIX undo file, each a shell word for printf.
std::string undoHeader() {
  static const char* const lines[] = {
      "#!/bin/sh",
      "# Puts back the files set aside here. Run it from the folder the script",
      "# that set them aside ran in.",
      "# vesko_put_back TARGET FILE FOLDERS: moves TARGET back to FILE (making",
      "# FILE's folder again if it is gone) unless a file stands at FILE.",
      "# FOLDERS, shell words, are the folders below the quarantine folder that",
      "# hold TARGET; once every file is back they are removed as far as they",
      "# are empty, deepest first (also when the script stopped before it moved",
      "# TARGET). The status is 1 when a file could not be put back.",
      "vesko_status=0",
      "vesko_folders=",
      "vesko_put_back() {",
      "  vesko_folders=\"$vesko_folders $3\"",
      "  if [ -e \"$1\" ] || [ -L \"$1\" ]; then",
      "    if [ -e \"$2\" ] || [ -L \"$2\" ]; then",
      "      printf '%s : a file is in the way, not put back\\n' \"$2\" >&2",
      "      vesko_status=1",
      "      return 0",
      "    fi",
      "    case $2 in",
      "      */*) [ -z \"${2%/*}\" ] || [ -d \"${2%/*}\" ] || mkdir -p -- \"${2%/*}\" || :",
      "    esac",
      "    mv -- \"$1\" \"$2\" || vesko_status=1",
      "  fi",
      "}",
      "vesko_finish() {",
      "  eval \"set -- $vesko_folders\"",
      "  vesko_more=1",
      "  while [ \"$vesko_more\" = 1 ]; do",
      "    vesko_more=0",
      "    for vesko_folder in \"$@\"; do",
      "      if [ -d \"$vesko_folder\" ] && ! [ -L \"$vesko_folder\" ] &&",
      "         rmdir -- \"$vesko_folder\" 2>/dev/null; then",
      "        vesko_more=1",
      "      fi",
      "    done",
      "  done",
      "  exit \"$vesko_status\"",
      "}",
      "trap vesko_finish EXIT",
  };
  std::string words;
  for (const char* line : lines) {
    if (!words.empty()) words += ' ';
    words += shellQuoted(line);
  }
  return words;
}

std::string posixHead(const std::string& folder) {
  return "#!/bin/sh\n"
         "# Sets files aside into " + controlsMasked(folder) + ", each under its own path, and\n"
         "# writes there the undo file that puts them back; the last line names it.\n"
         "# Run both from this folder.\n"
         "set -e\n"
         "vesko_dir=" + shellQuoted(folder) + "\n"
         "vesko_marker=\"$vesko_dir/" + kQuarantineMarker + "\"\n"
         "vesko_refuse() {\n"
         "  printf '%s : %s, nothing set aside\\n' \"$vesko_dir\" \"$1\" >&2\n"
         "  exit 1\n"
         "}\n"
         "# A folder that is a link, or that holds files but no marker, is not\n"
         "# one that a script like this one made.\n"
         "if [ -L \"$vesko_dir\" ]; then vesko_refuse 'a link'; fi\n"
         "if [ -e \"$vesko_dir\" ] && ! [ -d \"$vesko_dir\" ]; then vesko_refuse 'not a folder'; fi\n"
         "if [ -d \"$vesko_dir\" ] && { ! [ -f \"$vesko_marker\" ] || [ -L \"$vesko_marker\" ]; } &&\n"
         "   [ -n \"$(ls -A -- \"$vesko_dir\" || echo unreadable)\" ]; then\n"
         "  vesko_refuse 'not empty and not a quarantine folder'\n"
         "fi\n"
         "mkdir -p -- \"$vesko_dir\"\n"
         "[ -f \"$vesko_marker\" ] || (set -C; printf '%s\\n' " + shellQuoted(kMarkerText) +
         " > \"$vesko_marker\")\n"
         "# This run's undo file: the first undo-N.sh that does not exist, created\n"
         "# with noclobber.\n"
         "vesko_n=1\n"
         "until (set -C; printf '%s\\n' " + undoHeader() + " > \"$vesko_dir/undo-$vesko_n.sh\") 2>/dev/null; do\n"
         "  if ! [ -e \"$vesko_dir/undo-$vesko_n.sh\" ] && ! [ -L \"$vesko_dir/undo-$vesko_n.sh\" ]; then\n"
         "    vesko_refuse 'no undo file can be written into it'\n"
         "  fi\n"
         "  vesko_n=$((vesko_n + 1))\n"
         "done\n"
         "vesko_undo=\"$vesko_dir/undo-$vesko_n.sh\"\n"
         "# vesko_set_aside FILE TARGET SIZE UNDO [KEEPER KEPT]: moves FILE to TARGET\n"
         "# unless KEEPER, the copy that stays in its place, is no longer the file of\n"
         "# KEPT bytes the run saw, FILE no longer the file of SIZE bytes, or TARGET\n"
         "# exists; the line UNDO, which moves it back, goes into the undo file first.\n"
         "vesko_size() { wc -c < \"$1\" | tr -dc 0-9; }\n"
         "vesko_set_aside() {\n"
         "  if [ $# -gt 4 ] && { ! [ -f \"$5\" ] || [ \"$(vesko_size \"$5\")\" != \"$6\" ]; }; then\n"
         "    printf '%s : %s, the copy kept, is not the file of %s bytes the run saw; left in place\\n' \"$1\" \"$5\" \"$6\" >&2\n"
         "  elif ! [ -f \"$1\" ] || [ \"$(vesko_size \"$1\")\" != \"$3\" ]; then\n"
         "    printf '%s : not the file of %s bytes the run saw, left in place\\n' \"$1\" \"$3\" >&2\n"
         "  elif [ -e \"$2\" ] || [ -L \"$2\" ]; then\n"
         "    printf '%s : %s exists, left in place\\n' \"$1\" \"$2\" >&2\n"
         "  else\n"
         "    printf '%s\\n' \"$4\" >> \"$vesko_undo\"\n"
         "    mkdir -p -- \"${2%/*}\"\n"
         "    mv -- \"$1\" \"$2\"\n"
         "  fi\n"
         "}\n";
}

std::string posixEntry(const std::string& dir, const std::string& path, uint64_t size,
                       const QuarantineKeeper* keeper, const std::vector<std::string>& parts) {
  const std::string folder = folderOf(QuarantineShell::posix, dir);
  const std::string source = shellQuoted(withSeparators(QuarantineShell::posix, path));
  const std::string target = shellQuoted(below(folder, joined(parts, parts.size(), '/'), '/'));
  // The folders as shell words, which the undo file reads back with eval.
  std::string folders;
  for (size_t n = parts.size() - 1; n >= 1; --n) {
    if (!folders.empty()) folders += ' ';
    folders += shellQuoted(below(folder, joined(parts, n, '/'), '/'));
  }
  std::string undo = "vesko_put_back ";
  undo.append(target).append(" ").append(source).append(" ").append(shellQuoted(folders));
  std::string line = "vesko_set_aside ";
  line.append(source).append(" ").append(target).append(" ").append(std::to_string(size));
  line.append(" ").append(shellQuoted(undo));
  if (keeper != nullptr) {
    line.append(" ").append(shellQuoted(withSeparators(QuarantineShell::posix, keeper->path)));
    line.append(" ").append(std::to_string(keeper->size));
  }
  return line + "\n";
}

std::string cmdHead(const std::string& folder) {
  const std::string quoted = cmdQuoted(folder);
  const std::string inner = quoted.substr(1, quoted.size() - 2);
  // "NAME\" exists only as a folder.
  const std::string folderTest = "\"" + inner + "\\\"";
  const std::string marker = "\"" + inner + "\\" + kQuarantineMarker + "\"";
  const std::string undoNamed = "\"" + inner + "\\undo-%%N.cmd\"";
  const std::string into = ">>\"%vesko_undo%\" echo ";
  std::string head =
      "@echo off\n"
      "rem Sets files aside into " + quoted + ", each under its own path, and\n"
      "rem writes there the undo file that puts them back; the last line names it.\n"
      "rem Run both from this folder.\n"
      "setlocal EnableExtensions DisableDelayedExpansion\n"
      "rem A folder that is a link (its attributes hold an \"l\"), or that holds\n"
      "rem files but no marker, is not one that a script like this one made.\n"
      "for %%A in (" + quoted + ") do set \"vesko_attr=-%%~aA\"\n"
      "if not \"%vesko_attr:l=%\"==\"%vesko_attr%\" echo " + quoted +
      " : a link, nothing set aside 1>&2\n"
      "if not \"%vesko_attr:l=%\"==\"%vesko_attr%\" exit /b 1\n"
      "set \"vesko_full=\"\n"
      "if exist " + folderTest + " if not exist " + marker +
      " for /f \"eol=/ delims=\" %%E in ('dir /b /a " + quoted +
      " 2^>nul') do set \"vesko_full=1\"\n"
      "if defined vesko_full echo " + quoted +
      " : not empty and not a quarantine folder, nothing set aside 1>&2\n"
      "if defined vesko_full exit /b 1\n"
      "if not exist " + folderTest + " md " + quoted + "\n"
      "if not exist " + folderTest + " exit /b 1\n"
      "if not exist " + marker + " echo " + kMarkerText + ">" + marker + "\n"
      "if not exist " + marker + " exit /b 1\n"
      "rem This run's undo file: the first undo-N.cmd that does not exist (a loop,\n"
      "rem not a label, which cmd may not find in a file of bare line feeds).\n"
      "set \"vesko_undo=\"\n"
      "for /l %%N in (1,1,9999) do if not defined vesko_undo if not exist " + undoNamed +
      " set \"vesko_undo=" + inner + "\\undo-%%N.cmd\"\n"
      "if not defined vesko_undo echo " + quoted + " : no undo file can be written into it, "
      "nothing set aside 1>&2\n"
      "if not defined vesko_undo exit /b 1\n"
      ">\"%vesko_undo%\" echo @echo off\n"
      "if not exist \"%vesko_undo%\" exit /b 1\n";
  // The undo file runs its lines twice through a call: first those that
  // move the files back, then, until a round removes nothing more, those
  // that remove the emptied folders.
  static const char* const undoLines[] = {
      "rem Puts back the files set aside here. Run it from the folder the script",
      "rem that set them aside ran in. The status is 1 when a file could not be",
      "rem put back.",
      "setlocal EnableExtensions DisableDelayedExpansion",
      "set \"vesko_status=0\"",
      "call :vesko_lines move",
      ":vesko_rd",
      "set \"vesko_more=\"",
      "call :vesko_lines rd",
      "if defined vesko_more goto vesko_rd",
      "exit /b %%vesko_status%%",
      ":vesko_lines",
  };
  for (const char* line : undoLines) head += into + line + "\n";
  return head;
}

// Every check of the batch file looks at what is on disk (a file's size, a
// name that exists) rather than at exit codes, which some cmd versions
// report unreliably to "||".
std::string cmdEntry(const std::string& dir, const std::string& path, uint64_t size,
                     const QuarantineKeeper* keeper, const std::vector<std::string>& parts) {
  const std::string folder = folderOf(QuarantineShell::cmd, dir);
  const std::string name = withSeparators(QuarantineShell::cmd, path);
  const std::string targetName = below(folder, joined(parts, parts.size(), '\\'), '\\');
  const std::string source = cmdQuoted(name), target = cmdQuoted(targetName);
  const std::string source2 = cmdQuoted(name, 2), target2 = cmdQuoted(targetName, 2);
  const std::string go = "if defined vesko_go ";
  const std::string into = go + ">>\"%vesko_undo%\" echo ";
  const std::string sizeText = std::to_string(size);
  std::string lines;
  // Each line tests the flag again: no block of lines is parsed ahead, so
  // the flag set by one line is seen by the next.
  lines += "set \"vesko_go=1\"\n";
  if (keeper != nullptr) {
    const std::string kept = cmdQuoted(withSeparators(QuarantineShell::cmd, keeper->path));
    const std::string keptSize = std::to_string(keeper->size);
    lines += "for %%K in (" + kept + ") do if not \"%%~zK\"==\"" + keptSize +
             "\" set \"vesko_go=\"\n";
    lines += "if not defined vesko_go echo " + source + " : " + kept +
             ", the copy kept, is not the file of " + keptSize +
             " bytes the run saw; left in place 1>&2\n";
  }
  lines += go + "for %%F in (" + source + ") do if not \"%%~zF\"==\"" + sizeText +
           "\" set \"vesko_go=0\"\n";
  lines += "if \"%vesko_go%\"==\"0\" echo " + source + " : not the file of " + sizeText +
           " bytes the run saw, left in place 1>&2\n";
  lines += "if \"%vesko_go%\"==\"0\" set \"vesko_go=\"\n";
  lines += go + "if exist " + target + " echo " + source + " : " + target +
           " exists, left in place 1>&2\n";
  lines += go + "if exist " + target + " set \"vesko_go=\"\n";
  // The undo lines, written before the folder is made and the file moved,
  // so that the undo file also removes a folder made just before a stop;
  // the script stops when the undo file did not grow. Each undo line acts
  // in one of the undo file's two rounds ("%~1").
  const std::string back = "if \"%%~1\"==\"move\" if exist " + target2 + " ";
  lines += go + "for %%U in (\"%vesko_undo%\") do set \"vesko_size=%%~zU\"\n";
  lines += into + back + "if exist " + source2 + " echo " + source2 +
           " : a file is in the way, not put back 1^>^&2\n";
  // The file's own folder, made again if it is gone (not for a file at
  // the root of a drive or share, or in the current folder).
  const size_t slash = name.rfind('\\');
  if (slash != std::string::npos && slash > 0 && name[slash - 1] != ':' &&
      name[slash - 1] != '\\') {
    const std::string made = cmdQuoted(name.substr(0, slash), 2);
    lines += into + back + "if not exist " + source2 + " if not exist " +
             made.substr(0, made.size() - 1) + "\\\" md " + made + "\n";
  }
  lines += into + back + "if not exist " + source2 + " move " + target2 + " " + source2 +
           " ^>nul\n";
  lines += into + back + "set \"vesko_status=1\"\n";
  for (size_t n = parts.size() - 1; n >= 1; --n) {
    const std::string made = cmdQuoted(below(folder, joined(parts, n, '\\'), '\\'), 2);
    const std::string test = made.substr(0, made.size() - 1) + "\\\"";
    lines += into + "if \"%%~1\"==\"rd\" if exist " + test + " rd " + made + " 2^>nul ^& if not exist " +
             test + " set \"vesko_more=1\"\n";
  }
  lines += go + "for %%U in (\"%vesko_undo%\") do if \"%%~zU\"==\"%vesko_size%\" exit /b 1\n";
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
  return shell == QuarantineShell::posix ? posixHead(folder) : cmdHead(folder);
}

bool quarantineEntry(QuarantineShell shell, const std::string& dir, const std::string& path,
                     uint64_t size, const QuarantineKeeper* keeper, std::string& lines) {
  if (!quarantineNameSafe(shell, path)) return false;
  if (keeper != nullptr && !quarantineNameSafe(shell, keeper->path)) return false;
  const std::vector<std::string> parts = targetParts(shell, path);
  if (parts.empty() || (parts.size() == 1 && parts[0] == "abs")) return false;
  lines = shell == QuarantineShell::posix ? posixEntry(dir, path, size, keeper, parts)
                                           : cmdEntry(dir, path, size, keeper, parts);
  return true;
}

std::string quarantineTail(QuarantineShell shell, const std::string& dir) {
  const std::string folder = folderOf(shell, dir);
  if (shell == QuarantineShell::posix)
    return "printf 'Set aside into %s; sh %s puts the files back.\\n' " + shellQuoted(folder) +
           " \"$vesko_undo\"\n";
  return "echo Set aside into " + cmdQuoted(folder) + "; \"%vesko_undo%\" puts the files back.\n";
}

}  // namespace vesko
