/*
 * Funnels curses' output and the program's own bytes into one writer, with the capture and the
 * writer held in one static object. The emit functions first move what the capture holds into the
 * writer's queue, then add their own bytes, so order on the terminal follows order of calls.
 * Without a capture they still reach the writer, while QueueUpdate queues nothing.
 */
#include "console/output/terminal_stream.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <memory>
#include <string_view>

#include "console/output/curses_capture.h"

namespace {

// Synchronized output (DEC private mode 2026): the terminal shows an update
// only once it has all of it.
constexpr std::string_view kBeginUpdate = "\x1b[?2026h";
constexpr std::string_view kEndUpdate = "\x1b[?2026l";

struct Stream {
  std::unique_ptr<CursesCapture> capture;
  TerminalWriter writer{STDOUT_FILENO};
};

Stream& TheStream() {
  static Stream stream;
  return stream;
}

int QueueByte(int byte) {
  const char text = static_cast<char>(byte);
  TheStream().writer.Queue(std::string_view(&text, 1));
  return byte;
}

}  // namespace

bool StartCursesCapture() {
  TheStream().capture = CursesCapture::Open();
  return TheStream().capture != nullptr;
}

FILE* CursesFile() { return TheStream().capture ? TheStream().capture->File() : nullptr; }

void TakeCursesBytesWithout(std::string_view dropped) {
  Stream& stream = TheStream();
  if (!stream.capture) return;
  std::string bytes;
  stream.capture->MoveTo(bytes);
  if (!dropped.empty()) {
    // The search resumes at the same index, since the erase has moved the bytes behind the match
    // down to it.
    for (std::size_t at = bytes.find(dropped); at != std::string::npos;
         at = bytes.find(dropped, at)) {
      bytes.erase(at, dropped.size());
    }
  }
  stream.writer.Queue(bytes);
}

void TakeCursesBytes() { TakeCursesBytesWithout({}); }

void EmitNow(const std::string& bytes) {
  TakeCursesBytes();
  TheStream().writer.Queue(bytes);
  // While an earlier write is unfinished, this can leave the bytes queued.
  TheStream().writer.WriteOut();
}

void EmitQueued(const std::string& bytes) {
  TakeCursesBytes();
  TheStream().writer.Queue(bytes);
}

void EmitTerminfo(const char* value) {
  TakeCursesBytes();
  tputs(value, 1, QueueByte);
}

void QueueUpdate(bool synchronized, std::string_view after, bool whole_screen) {
  Stream& stream = TheStream();
  if (!stream.capture) return;
  std::string update;
  if (synchronized) update += kBeginUpdate;
  const std::size_t begun = update.size();
  stream.capture->MoveTo(update);
  // If curses wrote nothing, the string still has its starting size (8 with kBeginUpdate, else 0),
  // and `after` is not sent either.
  if (update.size() == begun) return;
  update += after;
  if (synchronized) update += kEndUpdate;
  stream.writer.QueueUpdate(update, whole_screen);
}

std::string EndOfCut(bool synchronized, std::string_view attributes_off) {
  // CAN goes first, so that an open sequence does not swallow the bytes behind it.
  std::string bytes = "\x18";  // CAN: ends a sequence in progress
  if (synchronized) bytes += kEndUpdate;
  bytes += attributes_off;
  return bytes;
}

TerminalWriter& StreamWriter() { return TheStream().writer; }
