/*
 * Builds the progress texts and redraws them in place on one terminal line. Both loading() and
 * matching() hand their text to show(), which cuts it to the width and blanks leftovers. The
 * length kept in shownLength_ tells erase() how much to wipe.
 */
#include "output/progress.h"

namespace vesko {

namespace {
constexpr double kRedrawSeconds = 0.1;
}

std::string loadProgressText(size_t done, size_t total, double seconds) {
  std::string text = "loading " + std::to_string(done) + "/" + std::to_string(total) + " files";
  // The threshold also keeps a zero time out of the division; the rate is truncated, so 7 files in
  // 2 seconds show 3.
  if (seconds >= kRedrawSeconds)
    text += ", " + std::to_string(static_cast<unsigned long long>(static_cast<double>(done) / seconds)) +
            " files/s";
  return text;
}

std::string matchProgressText(size_t pictures) {
  return "matching " + std::to_string(pictures) + " pictures...";
}

std::string fittedToColumns(const std::string& text, int columns) {
  const size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  return text.size() <= room ? text : text.substr(0, room);
}

void ProgressLine::loading(size_t done, size_t total, double seconds) {
  if (!enabled_) return;
  const bool edge = done <= 1 || done == total;
  if (!edge && seconds - lastDrawn_ < kRedrawSeconds) return;
  lastDrawn_ = seconds;
  show(loadProgressText(done, total, seconds));
}

void ProgressLine::matching(size_t pictures) {
  if (!enabled_) return;
  show(matchProgressText(pictures));
}

void ProgressLine::erase() {
  if (!enabled_ || shownLength_ == 0) return;
  // One write: standard error is unbuffered.
  std::string wipe(shownLength_ + 2, ' ');
  // The two extra characters become carriage returns, leaving exactly shownLength_ spaces between
  // them.
  wipe.front() = '\r';
  wipe.back() = '\r';
  std::fputs(wipe.c_str(), stream_);
  std::fflush(stream_);
  shownLength_ = 0;
}

void ProgressLine::show(const std::string& text) {
  std::string line(1, '\r');
  line += fittedToColumns(text, columns_);
  const size_t length = line.size() - 1;
  // A shorter line leaves the end of the longer one before it: blank it.
  if (length < shownLength_) line.append(shownLength_ - length, ' ');
  std::fputs(line.c_str(), stream_);
  std::fflush(stream_);
  // Grows only, until erase() resets it: after texts of 30 and 20 characters it stays 30, the
  // padded width.
  if (length > shownLength_) shownLength_ = length;
}

}  // namespace vesko
