#include "platform/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace vesko {

bool isTerminal(FILE* stream) { return ::isatty(fileno(stream)) == 1; }

int terminalColumns(FILE* stream) {
  struct winsize size{};
  if (::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void setBinaryInput(FILE*) {}

}  // namespace vesko
