/*
 * Records terminal output as timed chunks and decodes it byte by byte into one growing string of
 * visible text. Append notes which part of that string each chunk produced, and FindText uses
 * those ranges to lead from a word back to the chunk that completed it. The decoder's state
 * outlives a chunk, so an escape sequence may be split between two reads. On the way it also
 * tracks the cursor-key mode and queues answers to terminal queries, which the caller must collect
 * with TakeReplies and send.
 */
#include "output_log.h"

#include <algorithm>

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void OutputLog::Append(Clock::time_point time, std::string_view bytes) {
  // The range opens at the current end of the visible text and is closed after decoding. A chunk
  // of pure control sequences gets an empty range.
  Chunk chunk{time, std::string(bytes), visible_.size(), 0};
  for (char byte : bytes) Decode(byte);
  chunk.visible_end = visible_.size();
  chunks_.push_back(std::move(chunk));
}

std::size_t OutputLog::BytesFrom(std::size_t from_chunk) const {
  std::size_t bytes = 0;
  for (std::size_t i = from_chunk; i < chunks_.size(); ++i) bytes += chunks_[i].bytes.size();
  return bytes;
}

std::optional<std::size_t> OutputLog::FindText(std::string_view text,
                                               std::size_t from_chunk) const {
  // An empty text has no last character, and the position computed below would wrap around for a
  // match at 0.
  if (from_chunk >= chunks_.size() || text.empty()) return std::nullopt;
  std::size_t found = visible_.find(text, chunks_[from_chunk].visible_begin);
  if (found == std::string::npos) return std::nullopt;
  std::size_t last_char = found + text.size() - 1;
  // Finds the first chunk whose visible_end lies beyond the last character. With ends at 3 and 8,
  // a four-letter word found at 2 ends at 5 and belongs to the second chunk. Chunks without
  // visible text are passed over.
  auto holder = std::upper_bound(
      chunks_.begin() + static_cast<std::ptrdiff_t>(from_chunk), chunks_.end(), last_char,
      [](std::size_t position, const Chunk& chunk) { return position < chunk.visible_end; });
  return static_cast<std::size_t>(holder - chunks_.begin());
}

std::string OutputLog::TakeReplies() {
  std::string replies;
  replies.swap(replies_);
  return replies;
}

void OutputLog::Decode(char byte) {
  // Unsigned, so that UTF-8 bytes from 0x80 up pass the test for printable characters where char
  // is signed.
  auto code = static_cast<unsigned char>(byte);
  switch (state_) {
    // Other control characters, line ends among them, vanish without a trace: "ab\r\ncd" becomes
    // "abcd".
    case State::kGround:
      if (code == 0x1b) {
        state_ = State::kEscape;
      } else if (code == 0x0e) {
        shifted_out_ = true;
      } else if (code == 0x0f) {
        shifted_out_ = false;
      } else if (code >= 0x20 && code != 0x7f) {
        bool graphics = shifted_out_ ? g1_graphics_ : g0_graphics_;
        visible_.push_back(graphics && code >= 0x5f && code <= 0x7e ? '+' : byte);
      }
      return;
    case State::kEscape:
      if (byte == '[') {
        csi_params_.clear();
        state_ = State::kCsi;
      } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X') {
        state_ = State::kString;
      } else if (byte == '(' || byte == ')') {
        charset_slot_ = byte;
        state_ = State::kCharset;
      } else {
        state_ = State::kGround;
      }
      return;
    case State::kCsi:
      if (code >= 0x40 && code <= 0x7e) {
        FinishCsi(byte);
        state_ = State::kGround;
      } else if (csi_params_.size() < 64) {
        csi_params_.push_back(byte);
      }
      return;
    case State::kString:
      if (code == 0x07) state_ = State::kGround;
      // ESC may open the two-byte terminator ESC \; followed by anything else it counts as part of
      // the string.
      if (code == 0x1b) state_ = State::kStringEscape;
      return;
    case State::kStringEscape:
      state_ = byte == '\\' ? State::kGround : State::kString;
      return;
    // '0' selects the line-drawing set for the chosen slot, and any other designation, such as 'B'
    // for ASCII, turns it off.
    case State::kCharset:
      (charset_slot_ == '(' ? g0_graphics_ : g1_graphics_) = byte == '0';
      state_ = State::kGround;
      return;
  }
}

void OutputLog::FinishCsi(char final_byte) {
  const std::string& params = csi_params_;
  if ((final_byte == 'h' || final_byte == 'l') && params.starts_with('?')) {
    std::string_view rest(params);
    rest.remove_prefix(1);
    // One sequence may set several modes: "?1;25" is split into "1" and "25". Whole items are
    // compared, so "?12" does not pass for mode 1.
    while (!rest.empty()) {
      std::size_t end = std::min(rest.find(';'), rest.size());
      if (rest.substr(0, end) == "1") application_cursor_keys_ = final_byte == 'h';
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return;
  }
  // Answers as an xterm would give them, so that a program that asks never
  // waits. The cursor report is not tracked and always names the home cell.
  if (final_byte == 'c' && (params.empty() || params == "0")) replies_ += "\x1b[?1;2c";
  if (final_byte == 'c' && (params == ">" || params == ">0")) replies_ += "\x1b[>41;354;0c";
  if (final_byte == 'n' && params == "5") replies_ += "\x1b[0n";
  if (final_byte == 'n' && params == "6") replies_ += "\x1b[1;1R";
}

std::vector<Burst> SplitIntoBursts(const OutputLog& log, std::size_t from_chunk,
                                   std::size_t to_chunk, double gap_ms) {
  const auto& chunks = log.chunks();
  to_chunk = std::min(to_chunk, chunks.size());
  std::vector<Burst> bursts;
  for (std::size_t i = from_chunk; i < to_chunk; ++i) {
    const Chunk& chunk = chunks[i];
    // The pause is measured from the previous chunk, not from the start of the burst. With a gap
    // of 20 ms, chunks at 0, 15, 30 and 60 ms make two bursts, 0 to 30 and 60; a pause of exactly
    // 20 ms does not split.
    if (bursts.empty() || MsBetween(bursts.back().end, chunk.time) > gap_ms) {
      bursts.push_back(Burst{i, i, chunk.time, chunk.time, 0, {}});
    }
    Burst& burst = bursts.back();
    burst.last_chunk = i;
    burst.end = chunk.time;
    burst.bytes += chunk.bytes.size();
    burst.visible += log.visible().substr(chunk.visible_begin,
                                          chunk.visible_end - chunk.visible_begin);
  }
  return bursts;
}

std::optional<Burst> BurstHolding(const std::vector<Burst>& bursts, std::size_t chunk) {
  for (const Burst& burst : bursts) {
    if (burst.first_chunk <= chunk && chunk <= burst.last_chunk) return burst;
  }
  return std::nullopt;
}
