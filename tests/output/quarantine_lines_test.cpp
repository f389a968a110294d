// The lines of a quarantine script: where each file goes below the folder,
// the names each shell can take, and the text of the cmd form. The POSIX
// form is run by sh end to end (tests/e2e/quarantine_posix_test.cpp).
#include "output/quarantine_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace vesko {
namespace {

using Shell = QuarantineShell;

TEST(QuarantineLines, EveryFileGoesBelowTheFolderUnderItsOwnPath) {
  struct Case {
    Shell shell;
    const char* path;
    const char* below;
  };
  const Case cases[] = {
      {Shell::posix, "a.jpg", "a.jpg"},
#ifdef _WIN32
      {Shell::posix, "sub dir\\in sub.jpg", "sub dir/in sub.jpg"},  // as "**" lists it
#else
      {Shell::posix, "sub dir\\in sub.jpg", "sub dir\\in sub.jpg"},  // one name
#endif
      {Shell::posix, "./-t.jpg", "-t.jpg"},
      {Shell::posix, "/home/u/a.jpg", "abs/home/u/a.jpg"},
      {Shell::posix, "//srv//x.jpg", "abs/srv/x.jpg"},
      {Shell::posix, "../up/a.jpg", "dotdot/up/a.jpg"},  // never outside the folder
      {Shell::posix, "a/../../b.jpg", "a/dotdot/dotdot/b.jpg"},
      {Shell::posix, "x\ny.jpg", "x\ny.jpg"},
      {Shell::cmd, "sub/a.jpg", "sub\\a.jpg"},
      {Shell::cmd, "C:\\Photos\\a.jpg", "abs\\C\\Photos\\a.jpg"},
      {Shell::cmd, "d:x.jpg", "abs\\d\\x.jpg"},
      {Shell::cmd, "\\\\srv\\share\\x.jpg", "abs\\srv\\share\\x.jpg"},
      {Shell::cmd, "..\\a.jpg", "dotdot\\a.jpg"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quarantineTargetBelow(c.shell, c.path), c.below) << c.path;
}

TEST(QuarantineLines, CmdRefusesNamesItsQuotingCannotHold) {
  for (const char* name : {"say \"x\".jpg", "x\ny.jpg", "x\ry.jpg", "tab\t.jpg", "star*.jpg",
                           "what?.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(quarantineNameSafe(Shell::cmd, name));
    std::string lines = "kept";
    EXPECT_FALSE(quarantineEntry(Shell::cmd, "q", name, 1, nullptr, lines));
    EXPECT_EQ(lines, "kept");
    // The POSIX form takes every byte.
    EXPECT_TRUE(quarantineEntry(Shell::posix, "q", name, 1, nullptr, lines));
    EXPECT_NE(lines, "kept");
  }
  for (const char* name : {"%PATH%&x.jpg", "a^b!(c).jpg", "caf\xc3\xa9.jpg", "-x.jpg"})
    EXPECT_TRUE(quarantineNameSafe(Shell::cmd, name)) << name;
  // A path that names no file has no entry.
  std::string lines = "kept";
  EXPECT_FALSE(quarantineEntry(Shell::posix, "q", "/", 1, nullptr, lines));
  EXPECT_FALSE(quarantineEntry(Shell::posix, "q", "./", 1, nullptr, lines));
  EXPECT_EQ(lines, "kept");
}

TEST(QuarantineLines, CmdEntryChecksItsKeeperAndWritesItsUndoLinesBeforeTheMove) {
  std::string lines;
  const QuarantineKeeper keeper{"k.jpg", 99};
  ASSERT_TRUE(quarantineEntry(Shell::cmd, "q", "sub/a.jpg", 1234, &keeper, lines));
  EXPECT_EQ(lines,
            "set \"vesko_go=1\"\n"
            "for %%K in (\"k.jpg\") do if not \"%%~zK\"==\"99\" set \"vesko_go=\"\n"
            "if not defined vesko_go echo \"sub\\a.jpg\" : \"k.jpg\", the copy kept, is not the "
            "file of 99 bytes the run saw; left in place 1>&2\n"
            "if defined vesko_go for %%F in (\"sub\\a.jpg\") do if not \"%%~zF\"==\"1234\" set "
            "\"vesko_go=0\"\n"
            "if \"%vesko_go%\"==\"0\" echo \"sub\\a.jpg\" : not the file of 1234 bytes the run "
            "saw, left in place 1>&2\n"
            "if \"%vesko_go%\"==\"0\" set \"vesko_go=\"\n"
            "if defined vesko_go if exist \"q\\sub\\a.jpg\" echo \"sub\\a.jpg\" : "
            "\"q\\sub\\a.jpg\" exists, left in place 1>&2\n"
            "if defined vesko_go if exist \"q\\sub\\a.jpg\" set \"vesko_go=\"\n"
            "if defined vesko_go for %%U in (\"%vesko_undo%\") do set \"vesko_size=%%~zU\"\n"
            // The undo file runs these in its first round...
            "if defined vesko_go >>\"%vesko_undo%\" echo if \"%%~1\"==\"move\" if exist "
            "\"q\\sub\\a.jpg\" if exist \"sub\\a.jpg\" echo \"sub\\a.jpg\" : a file is in the way, "
            "not put back 1^>^&2\n"
            "if defined vesko_go >>\"%vesko_undo%\" echo if \"%%~1\"==\"move\" if exist "
            "\"q\\sub\\a.jpg\" if not exist \"sub\\a.jpg\" if not exist \"sub\\\" md \"sub\"\n"
            "if defined vesko_go >>\"%vesko_undo%\" echo if \"%%~1\"==\"move\" if exist "
            "\"q\\sub\\a.jpg\" if not exist \"sub\\a.jpg\" move \"q\\sub\\a.jpg\" \"sub\\a.jpg\" "
            "^>nul\n"
            "if defined vesko_go >>\"%vesko_undo%\" echo if \"%%~1\"==\"move\" if exist "
            "\"q\\sub\\a.jpg\" set \"vesko_status=1\"\n"
            // ... and this one in the rounds after, as long as one removes a folder.
            "if defined vesko_go >>\"%vesko_undo%\" echo if \"%%~1\"==\"rd\" if exist "
            "\"q\\sub\\\" rd \"q\\sub\" 2^>nul ^& if not exist \"q\\sub\\\" set \"vesko_more=1\"\n"
            "if defined vesko_go for %%U in (\"%vesko_undo%\") do if \"%%~zU\"==\"%vesko_size%\" "
            "exit /b 1\n"
            "if defined vesko_go if not exist \"q\\sub\\\" md \"q\\sub\"\n"
            "if defined vesko_go move \"sub\\a.jpg\" \"q\\sub\\a.jpg\" >nul\n"
            "if defined vesko_go if not exist \"q\\sub\\a.jpg\" exit /b 1\n");
  // Without a keeper the first two checks are not there.
  std::string alone;
  ASSERT_TRUE(quarantineEntry(Shell::cmd, "q", "sub/a.jpg", 1234, nullptr, alone));
  EXPECT_EQ(lines.substr(lines.find("if defined vesko_go for %%F")),
            alone.substr(alone.find("if defined vesko_go for %%F")));
  // A keeper whose name the batch file cannot hold leaves the entry out.
  const QuarantineKeeper odd{"what?.jpg", 1};
  EXPECT_FALSE(quarantineEntry(Shell::cmd, "q", "sub/a.jpg", 1234, &odd, alone));
}

TEST(QuarantineLines, CmdPercentSignsAreDoubledOncePerBatchFile) {
  std::string lines;
  ASSERT_TRUE(quarantineEntry(Shell::cmd, "q%x%", "%PATH%&a.jpg", 7, nullptr, lines));
  // In the lines the script runs a name's '%' is written "%%"; in the lines
  // it writes into its undo file, which is a batch file again, "%%%%".
  for (const std::string& line : test::linesOf(lines)) {
    SCOPED_TRACE(line);
    const bool intoUndo = line.find(">>\"%vesko_undo%\" echo ") != std::string::npos;
    // Each name ends at its closing quote, after the folder's part.
    const std::string percents = intoUndo ? "%%%%" : "%%";
    if (line.find("PATH") != std::string::npos) {
      EXPECT_NE(line.find(percents + "PATH" + percents + "&a.jpg\""), std::string::npos);
    }
    if (!intoUndo) {
      EXPECT_EQ(line.find("%%%%"), std::string::npos);
    }
    // Every run of '%' is of an even length, but for the script's own
    // variables (%vesko_undo%, %vesko_size%, %vesko_go%).
    for (size_t at = line.find('%'); at != std::string::npos;) {
      size_t end = line.find_first_not_of('%', at);
      if (end == std::string::npos) end = line.size();
      if (end - at == 1 && line.compare(end, 6, "vesko_") == 0) {
        at = line.find('%', line.find('%', end) + 1);
        continue;
      }
      EXPECT_EQ((end - at) % 2, 0u) << at;
      at = line.find('%', end);
    }
  }
}

TEST(QuarantineLines, HeadAndTailNameTheFolderAndItsUndoFile) {
  const std::string posixHead = quarantineHead(Shell::posix, "my q/");
  EXPECT_EQ(posixHead.rfind("#!/bin/sh\n", 0), 0u);
  EXPECT_NE(posixHead.find("\nset -e\nvesko_dir='my q'\n"), std::string::npos);
  EXPECT_NE(posixHead.find("vesko_marker=\"$vesko_dir/.vesko-quarantine\"\n"), std::string::npos);
  EXPECT_NE(posixHead.find("> \"$vesko_dir/undo-$vesko_n.sh\""), std::string::npos);
  EXPECT_EQ(quarantineTail(Shell::posix, "my q/"),
            "printf 'Set aside into %s; sh %s puts the files back.\\n' 'my q' \"$vesko_undo\"\n");

  const std::string cmdHead = quarantineHead(Shell::cmd, "my%q");
  EXPECT_EQ(cmdHead.rfind("@echo off\n", 0), 0u);
  EXPECT_NE(cmdHead.find("DisableDelayedExpansion"), std::string::npos);
  EXPECT_NE(cmdHead.find("md \"my%%q\"\n"), std::string::npos);
  EXPECT_NE(cmdHead.find("\"my%%q\\.vesko-quarantine\""), std::string::npos);
  EXPECT_NE(cmdHead.find("if not exist \"my%%q\\undo-%%N.cmd\" set \"vesko_undo=my%%q\\undo-%%N.cmd\"\n"),
            std::string::npos);
  // The undo file it starts runs without delayed expansion too.
  EXPECT_NE(cmdHead.find(">>\"%vesko_undo%\" echo setlocal EnableExtensions "
                         "DisableDelayedExpansion\n"),
            std::string::npos);
  EXPECT_EQ(quarantineTail(Shell::cmd, "my%q"),
            "echo Set aside into \"my%%q\"; \"%vesko_undo%\" puts the files back.\n");
  // A folder name with a newline stays in the comment's line.
  const std::string odd = quarantineHead(Shell::posix, "a\nb");
  EXPECT_NE(odd.find("# Sets files aside into a?b,"), std::string::npos);
}

}  // namespace
}  // namespace vesko
