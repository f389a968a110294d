/*
 * Puts the console questions to the Windows handle beneath a C stream; one whose handle is invalid
 * or no console counts as no terminal and gets 80 columns.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/console.h"

namespace vesko {

namespace {

HANDLE handleOf(FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace

// _isatty is true for any character device (NUL too); a console answers
// GetConsoleMode.
bool isTerminal(FILE* stream) {
  DWORD mode = 0;
  const HANDLE handle = handleOf(stream);
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool sameTerminal(FILE* a, FILE* b) { return isTerminal(a) && isTerminal(b); }

int terminalColumns(FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE handle = handleOf(stream);
  if (handle != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(handle, &info)) {
    // Both window edges are inclusive, so Left 0 and Right 119 make 120 columns. The screen buffer
    // itself can be wider.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

void setBinaryInput(FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

}  // namespace vesko
