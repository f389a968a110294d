// Option table and usage text.
#include <cstdio>
#include <cstring>

#include "app/run_context.h"
#include "app/version.h"
#include "args/reference_args.h"
#include "formats/format_list.h"

namespace vesko {

// Turns command-line arguments, one at a time, into fields of RunContext and tells the caller
// through an OptionOutcome whether the run goes on or ends, and with which status. applyOption
// picks short options by their second character and hands text starting with "--" to
// applyLongOption, which passes the thread count and the format list to helpers of their own. A
// value that fails its check prints one line and ends the run with status 1. Options that share a
// field overwrite each other, so their order on the command line matters.
void RunContext::printUsage() {
  std::fputs(
      "usage: vesko [-opts] jpeg-files...     # Aug 25 2016 by dorvy*\n"
      " -?            help(this message).\n"
      " -c[PREFIX]    generate 'copy' batch.\n"
      "               (copy src.jpg [PREFIX]00000-00-0000x0000.jpg)\n"
      " -m[PREFIX]    generate 'move' batch.\n"
      "               (move src.jpg [PREFIX]00000-00-0000x0000.jpg)\n"
      " -n            print near picture file names. (default on)\n"
      " -s            print only same picture file names.\n"
      " -a            print all file names.\n"
      " -nd           match not same directory.\n"
      " -t            change timestamp by result order.\n"
      " -i            not use jpeg scale_denom.\n"
      " -C[PREFIX]    generate 'cp' shell script. (PREFIX default tmp/img)\n"
      " -M[PREFIX]    generate 'mv' shell script.\n"
      " -j            print JSON lines.\n"
      " -0            @lists are NUL-separated names. (@- reads stdin)\n"
      " -r            match turned and mirrored copies too.\n"
      " --help        print this text.\n"
      " --version     print the version.\n"
      " --            end of options.\n"
      " --ref=ARG     reference files (name, pattern, @list), never changed.\n"
      " --html=DIR    write a review page of the groups into DIR.\n"
      " --keep=RULES  keep one copy per sub-group, chosen by RULES:\n"
      "               pixels,bytes,oldest,newest,path=PREFIX,ref,\n"
      "               undamaged,colour,quality,original,exif,taken,nolink,best\n"
      " --keep-near   keep one picture per group, near ones included.\n"
      " --quarantine[=DIR]\n"
      "               script moving the other copies into DIR.\n"
      "               (DIR default vesko-quarantine; DIR/undo-N.sh undoes)\n"
      " --quarantine-cmd[=DIR]\n"
      "               the same as a cmd batch file. (DIR\\undo-N.cmd)\n"
      " --db=FILE     keep signatures in FILE for the next runs.\n"
      " --db-prune    drop stored entries of files that are gone.\n"
      " --threads=N   use N threads (1 to 1024; default: the processors the run may use).\n"
      " --formats=LIST\n"
      "               read these formats, by content: jpeg (default),\n"
      "               heif,avif,png,webp,tiff,raw or all, comma-separated.\n"
      " --facts       JSON lines carry each picture's facts.\n",
      out);
}

OptionOutcome RunContext::applyLongOption(const char* text) {
  // A negative result means the text is no keep option and the tests below go on; 0 means it was
  // applied, and a positive result ends the run with status 1.
  if (const int keep = applyKeepOption(keepOptions, text, err); keep >= 0)
    return keep == 0 ? OptionOutcome::goOn : OptionOutcome::endWithStatus1;
  if (std::strcmp(text, "--help") == 0) {
    printUsage();
    return OptionOutcome::endWithStatus0;
  }
  if (std::strcmp(text, "--version") == 0) {
    std::fprintf(out, "%s\n%s\n", kVersion, libjpegVersion());
    return OptionOutcome::endWithStatus0;
  }
  if (isReferenceFileOption(text)) return OptionOutcome::goOn;
  // The errors of the tool's own options go to standard error; only an
  // argument that is no option at all is an unknown option. --html and
  // --db alone are their options without the value.
  if (std::strncmp(text, "--html=", 7) == 0 || std::strcmp(text, "--html") == 0) {
    // Index 6 is the character after "--html": either '=', with the value from index 7, or the
    // terminator. "--html=" and "--html" both leave the folder empty, which ends in the error
    // below.
    htmlDir = text[6] == '=' ? text + 7 : "";
    if (!htmlDir.empty()) return OptionOutcome::goOn;
    std::fputs("ERROR: --html needs a folder: --html=DIR\n", err);
    return OptionOutcome::endWithStatus1;
  }
  // Only "--db=" or exactly "--db" match, so "--db-prune" passes by here and reaches its own test.
  if (std::strncmp(text, "--db=", 5) == 0 || std::strcmp(text, "--db") == 0) {
    storeFile = text[4] == '=' ? text + 5 : "";
    if (!storeFile.empty()) return OptionOutcome::goOn;
    std::fputs("ERROR: --db= needs a file name\n", err);
    return OptionOutcome::endWithStatus1;
  }
  if (std::strcmp(text, "--facts") == 0) {
    showFacts = 1;
    return OptionOutcome::goOn;
  }
  if (std::strcmp(text, "--db-prune") == 0) {
    storePrune = 1;
    return OptionOutcome::goOn;
  }
  // The name must be followed by '=' or the end, so "--threadsX" falls through to the unknown
  // option message. The bare name is let in so that the helper can report the missing value.
  if (std::strncmp(text, "--threads", 9) == 0 && (text[9] == '=' || text[9] == '\0'))
    return applyThreadsOption(text);
  if (std::strncmp(text, "--formats", 9) == 0 && (text[9] == '=' || text[9] == '\0'))
    return applyFormatsOption(text);
  std::fprintf(out, "ERROR: unkown option %s\n", text);
  return OptionOutcome::endWithStatus1;
}

// --threads=N: a decimal number from 1 to 1024, nothing else.
OptionOutcome RunContext::applyThreadsOption(const char* text) {
  // Without '=' this points at the terminator, so the bare option counts as an empty number and is
  // refused.
  const char* digits = text[9] == '=' ? text + 10 : text + 9;
  unsigned value = 0;
  bool good = *digits != '\0';
  for (const char* c = digits; good && *c != '\0'; ++c) {
    // The bound is tested on the value so far, before the next digit goes in, so long input ends
    // the loop well before unsigned could overflow: in 99999 the fifth digit finds 9999 and clears
    // good. 4096 gets through, since its last digit finds 409, and is caught by the range test
    // after the loop.
    good = *c >= '0' && *c <= '9' && value <= kMaxThreads;
    value = value * 10 + static_cast<unsigned>(*c - '0');
  }
  if (!good || value < 1 || value > kMaxThreads) {
    std::fprintf(err, "ERROR: bad thread count %s (1 to %u)\n", text, kMaxThreads);
    return OptionOutcome::endWithStatus1;
  }
  workers = value;
  return OptionOutcome::goOn;
}

// --formats=LIST: format names and "all", comma-separated.
OptionOutcome RunContext::applyFormatsOption(const char* text) {
  std::string_view bad;
  if (text[9] != '=') {
    std::fputs("ERROR: --formats needs a list: --formats=jpeg,heif,avif,png,webp,tiff,raw|all\n",
               err);
    return OptionOutcome::endWithStatus1;
  }
  if (!parseFormatList(text + 10, formats, bad)) {
    // A string_view need not end in a NUL, so its length is passed as the precision.
    std::fprintf(err, "ERROR: unknown format '%.*s' in %s (jpeg,heif,avif,png,webp,tiff,raw,all)\n",
                 static_cast<int>(bad.size()), bad.data(), text);
    return OptionOutcome::endWithStatus1;
  }
  // Set even when the list names only the default jpeg, because the flag itself changes the
  // output.
  formatsGiven = 1;
  return OptionOutcome::goOn;
}

// Looks at the second character (case matters) and for some options at the
// third and fourth. Options act wherever they stand; later ones override.
OptionOutcome RunContext::applyOption(const char* text) {
  const char second = text[1];
  // Read only when there is a second character: for a lone "-" index 2 lies past the terminator.
  // That argument then ends in the default case.
  const char third = second ? text[2] : '\0';
  switch (second) {
    case '?':
      printUsage();
      return OptionOutcome::endWithStatus1;
    case 'a':
      // A '-' after the letter switches the option off, so -a- undoes an earlier -a. -r and -v
      // work the same way.
      printAll = third == '-' ? 0 : 1;
      return OptionOutcome::goOn;
    case 'c':
    case 'm':
    case 'C':
    case 'M':
      // These four letters and -j share batchMode, so the last one given decides the form.
      batchMode = second == 'c'   ? kCopyBatch
                  : second == 'm' ? kMoveBatch
                  : second == 'C' ? kCopyScript
                                  : kMoveScript;
      // -cfoo sets the prefix "foo", and a later bare -M keeps it. Once prefixGiven is set,
      // listingOutput no longer puts "tmp/img" in its place for scripts.
      if (third != '\0') {
        prefix = text + 2;
        prefixGiven = 1;
      }
      return OptionOutcome::goOn;
    case 'j':
      batchMode = kJsonLines;
      return OptionOutcome::goOn;
    case '0':
      // The argument expansion has already read the @ lists this way.
      return OptionOutcome::goOn;
    case '-':
      return applyLongOption(text);
    case 'i':
      useScaledDecode = 0;
      return OptionOutcome::goOn;
    case 'n':
      // -nd sets the flag and -nd- clears it; text[3] is at worst the terminator, since text[2] is
      // 'd'. Plain -n undoes an earlier -s, and any other letter after -n changes nothing.
      if (third == 'd')
        notSameDir = text[3] == '-' ? 0 : 1;
      else if (third == '\0')
        sameOnly = 0;
      return OptionOutcome::goOn;
    case 'o':
      return OptionOutcome::goOn;
    case 'r':
      allOrientations = third == '-' ? 0 : 1;
      return OptionOutcome::goOn;
    case 's':
      sameOnly = 1;
      return OptionOutcome::goOn;
    case 't':
      rewriteTimestamps = 1;
      return OptionOutcome::goOn;
    case 'v':
      verbose = third == '-' ? 0 : 1;
      return OptionOutcome::goOn;
    default:
      std::fprintf(out, "ERROR: unkown option %s\n", text);
      return OptionOutcome::endWithStatus1;
  }
}

}  // namespace vesko
