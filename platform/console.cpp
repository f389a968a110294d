/*
 * Answers questions about terminals through isatty, fstat and the window-size ioctl on the
 * stream's descriptor.
 */
#include "platform/console.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesko {

bool isTerminal(FILE* stream) { return ::isatty(fileno(stream)) == 1; }

bool sameTerminal(FILE* a, FILE* b) {
  struct stat sa{}, sb{};
  // st_rdev is the terminal device's own number; st_dev would only name the file system holding
  // its node.
  return isTerminal(a) && isTerminal(b) && ::fstat(fileno(a), &sa) == 0 &&
         ::fstat(fileno(b), &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

int terminalColumns(FILE* stream) {
  struct winsize size{};
  if (::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void setBinaryInput(FILE*) {}

}  // namespace vesko
