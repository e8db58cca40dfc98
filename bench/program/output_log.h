#pragma once
// Everything a program wrote to its terminal, as timed chunks, with the
// visible text pulled out of the escape sequences so that a benchmark can ask
// "when did this word reach the screen".

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point from, Clock::time_point to);

// One read() from the pseudo-terminal master.
struct Chunk {
  Clock::time_point time;
  std::string bytes;
  // This chunk's share of OutputLog::visible(): [visible_begin, visible_end).
  std::size_t visible_begin = 0;
  std::size_t visible_end = 0;
};

// A run of chunks with no pause longer than the gap between them: what the
// program wrote for one update of the screen.
struct Burst {
  std::size_t first_chunk = 0;
  std::size_t last_chunk = 0;  // inclusive
  Clock::time_point start;
  Clock::time_point end;
  std::size_t bytes = 0;
  std::string visible;
};

class OutputLog {
 public:
  void Append(Clock::time_point time, std::string_view bytes);

  const std::vector<Chunk>& chunks() const { return chunks_; }
  // Bytes received in chunk `from_chunk` and after.
  std::size_t BytesFrom(std::size_t from_chunk) const;
  // The printable characters written so far, in order, with escape and
  // control sequences removed. Line-drawing characters sent in the DEC
  // special graphics set show as '+', so they never pass for letters.
  const std::string& visible() const { return visible_; }

  // The chunk in which `text` is completed, for the first occurrence that
  // starts in chunk `from_chunk` or later.
  std::optional<std::size_t> FindText(std::string_view text, std::size_t from_chunk) const;

  // The program switched the cursor keys to application mode (ESC [ ? 1 h),
  // in which a terminal sends ESC O A instead of ESC [ A.
  bool application_cursor_keys() const { return application_cursor_keys_; }
  // Answers a terminal owes to queries seen in the output (device
  // attributes, status and cursor position reports); emptied by the call.
  std::string TakeReplies();

 private:
  enum class State { kGround, kEscape, kCsi, kString, kStringEscape, kCharset };

  void Decode(char byte);
  void FinishCsi(char final_byte);

  std::vector<Chunk> chunks_;
  std::string visible_;
  std::string replies_;
  bool application_cursor_keys_ = false;

  State state_ = State::kGround;
  std::string csi_params_;
  char charset_slot_ = 0;      // '(' or ')' while a designation is read
  bool g0_graphics_ = false;   // G0 holds the DEC special graphics set
  bool g1_graphics_ = false;
  bool shifted_out_ = false;   // SO: G1 is in use
};

// Splits chunks [from_chunk, to_chunk) into bursts separated by pauses of
// more than `gap_ms`.
std::vector<Burst> SplitIntoBursts(const OutputLog& log, std::size_t from_chunk,
                                   std::size_t to_chunk, double gap_ms);

// The burst of `bursts` that holds chunk `chunk`.
std::optional<Burst> BurstHolding(const std::vector<Burst>& bursts, std::size_t chunk);
