#pragma once
// The standard streams as the operating system sees them: whether one is a
// terminal and how wide, and reading standard input byte for byte.
#include <cstdio>

namespace vesko {

// True when the stream is connected to a terminal (a console window on
// Windows), false for a file, a pipe or a device.
bool isTerminal(FILE* stream);

// True when both streams are connected to one terminal (the one console of
// the process on Windows), so that what either writes shows on the same
// screen.
bool sameTerminal(FILE* a, FILE* b);

// Columns of the terminal behind the stream; 80 when it cannot be told.
int terminalColumns(FILE* stream);

// Makes reads from the stream return the bytes as they come (no line-end
// translation, no end of file at a Ctrl-Z byte). Does nothing where text and
// binary reads are the same.
void setBinaryInput(FILE* stream);

}  // namespace vesko
