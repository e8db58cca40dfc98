#pragma once
// What the sink's two sides hand each other: the program's side
// (sink_program_side.h), on the program's thread, and the callback's side
// (sink_callback_side.h), on whichever thread the device calls back on.
// Nothing else is shared between them; each says which side writes it and
// which reads it. Neither side ever waits for the other.

#include <atomic>
#include <cstdint>

#include "console/speaker/audio_sink.h"
#include "console/speaker/speaker_renderer.h"
#include "console/speaker/spsc_queue.h"

// The buffers of the device open: a server's stream's, short or long, or
// another driver's own, which no policy changes.
enum class DeviceBuffers : std::uint8_t { kOwn, kShort, kLong };

struct SinkHandOver {
  struct Change {
    std::int64_t stamped_ns;
    int freq_hz;
    std::uint32_t generation;  // the count of drops (Stop among them) when it was sent
    std::uint32_t serial;      // counts the changes sent
  };

  // From the program to the callback.

  // The changes sent, in order: pushed by the program, taken by the
  // callback.
  SpscQueue<Change, 1024> changes;
  // Counts the drops of every change sent so far (Stop among them):
  // counted up by the program, read by the callback at its next buffer.
  std::atomic<std::uint32_t> stop_generation{0};
  // Set by the program before the device opens or wakes, and taken by the
  // callback at its first buffer after, which restarts the clock's map.
  std::atomic<bool> resync{false};
  // Set by the program at each open, and taken by the callback at its first
  // buffer, which raises its thread's priority (thread_priority.h).
  std::atomic<bool> raise_priority{false};
  // Written by the program as the device opens, read by the callback to
  // compare with the buffers wanted.
  std::atomic<DeviceBuffers> device_buffers{DeviceBuffers::kOwn};

  // From the callback to the program.

  // The serial of the last change the callback took, published once it has
  // rendered that change and the output has come to rest after it.
  std::atomic<std::uint32_t> quiet_serial{0};
  // When the buffer that brought the output to rest after that change was
  // handed to the device: its last sound plays a latency after. Written by
  // the callback before quiet_serial, read by the program after it.
  std::atomic<std::int64_t> quiet_handed_ns{0};
  // The clock's latency: written by the callback at each buffer, read by
  // the program.
  std::atomic<std::int64_t> latency_ns{AudioSink::kUnlearntLatencyNs};
  // The length of the device's buffers, as the callback last saw them:
  // written by the callback, read by the program.
  std::atomic<std::int64_t> buffer_ns{std::int64_t{AudioSink::kMostBufferSamples} *
                                      1'000'000'000 / SpeakerRenderer::kSampleRateHz};
  // Set by the callback when the stream's buffers should change their
  // length (buffer_policy.h), and cleared by the program as it closes the
  // device at the next quiet, to open it again with the buffers chosen
  // (driver_choice.h).
  std::atomic<bool> resize{false};

  // Both ways.

  // When the callback last took a buffer: written by the callback at each
  // buffer, and by the program as the device opens or wakes, before its
  // first buffer; read by the program to find a stalled device.
  std::atomic<std::int64_t> last_fill_ns{0};

  static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
  static_assert(std::atomic<std::int64_t>::is_always_lock_free);
  static_assert(std::atomic<bool>::is_always_lock_free);
  static_assert(std::atomic<DeviceBuffers>::is_always_lock_free);
};
