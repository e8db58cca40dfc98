#pragma once
// The speaker's own stream on a PipeWire server, beside SDL's drivers.
//
// SDL's pipewire driver renders each buffer on PipeWire's ordinary loop,
// which hands it to the server one cycle of the graph later, and it builds
// a whole new connection for every open: a new loop, a new context and its
// modules, a new stream for the session manager to link. This stream is
// rendered on PipeWire's real-time data thread within the cycle that plays
// it, and a device at rest is only made inactive: the server stops waking
// it, nothing in the process runs, and the next sound makes it active again
// without a new connection or link.
//
// PipeWire's library is loaded when first wanted, so the program starts and
// plays through SDL where it is not installed.
//
// Only the sound system's own thread calls these (sound_system_worker.h).

#include <cstdint>
#include <memory>

#include "console/speaker/sound_device.h"

class PipeWireOutput {
 public:
  // Connects to the server and starts a stream of mono, signed 16-bit
  // samples at `spec.sample_rate_hz`, in buffers of `buffer_samples`,
  // linked to the default sink. Null when PipeWire's library is missing, no
  // server answers, or the stream is not playing within a quarter of a
  // second (no sink to link it to).
  static std::unique_ptr<PipeWireOutput> Start(const SoundDeviceSpec& spec, int buffer_samples);

 private:
  struct Key {
    explicit Key() = default;
  };

 public:
  PipeWireOutput(Key key, const SoundDeviceSpec& spec, int buffer_samples);
  ~PipeWireOutput();
  PipeWireOutput(const PipeWireOutput&) = delete;
  PipeWireOutput& operator=(const PipeWireOutput&) = delete;

  // Makes the stream active again after a rest: false when the server has
  // gone or failed it meanwhile, and it must be started anew.
  bool Resume();
  // The server stops asking for buffers until Resume.
  void Rest();

  int buffer_samples() const { return buffer_samples_; }

  struct Connection;  // PipeWire's objects, with the library's entry points

 private:
  int buffer_samples_;
  std::unique_ptr<Connection> connection_;
};
