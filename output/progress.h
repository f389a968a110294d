#pragma once
// The line that shows on a terminal how far the run has come: it rewrites
// itself with a carriage return and is wiped before anything else is
// written to the same stream.
#include <cstddef>
#include <cstdio>
#include <string>

namespace vesko {

// "loading DONE/TOTAL files, RATE files/s" (the rate left out until a
// tenth of a second has passed, as it says nothing before). Pure.
std::string loadProgressText(size_t done, size_t total, double seconds);

// "matching COUNT pictures..." Pure.
std::string matchProgressText(size_t pictures);

// The text cut to fit a terminal of `columns` columns without reaching the
// last one (a line that fills it wraps on some terminals and can then no
// longer be rewritten). Pure.
std::string fittedToColumns(const std::string& text, int columns);

class ProgressLine {
 public:
  // Writes nothing until enabled.
  ProgressLine() = default;
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // From now on the line is drawn on `stream`, a terminal `columns` wide.
  void enable(FILE* stream, int columns) {
    stream_ = stream;
    columns_ = columns;
    enabled_ = stream != nullptr;
  }

  // The load has committed `done` of `total` files, `seconds` after it
  // began. Redrawn for the first and the last file and otherwise at most
  // ten times a second, so that a fast load is not slowed by the terminal.
  void loading(size_t done, size_t total, double seconds);
  // Matching and grouping of `pictures` pictures has begun.
  void matching(size_t pictures);
  // Wipes the line (spaces over it) and leaves the cursor at its start, so
  // the next text written to the stream begins a clean line.
  void erase();

  // `other` shows on the same terminal as the line (standard output on the
  // terminal of standard error). Text written to it while the line shows
  // goes between beforeWriting and afterWriting: the line is wiped first,
  // and the text is flushed to the terminal before the line is drawn again.
  void shareTerminalWith(FILE* other) { shared_ = other; }
  void beforeWriting(FILE* stream) {
    if (stream == shared_) erase();
  }
  void afterWriting(FILE* stream) {
    if (enabled_ && stream == shared_) std::fflush(stream);
  }

 private:
  void show(const std::string& text);

  FILE* stream_ = nullptr;
  FILE* shared_ = nullptr;  // another stream on the line's terminal
  bool enabled_ = false;
  int columns_ = 80;
  size_t shownLength_ = 0;   // characters on the line now, 0 when wiped
  double lastDrawn_ = -1.0;  // seconds of the last load line
};

}  // namespace vesko
