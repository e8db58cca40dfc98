#include "console/speaker/pipewire_output.h"

#include <dlfcn.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

// How long a new stream may take to be linked and playing: a few
// milliseconds where the server has a sink.
constexpr std::int64_t kStartLimitNs = 250'000'000;
constexpr std::uint32_t kBytesPerSample = sizeof(std::int16_t);

// The entry points of PipeWire's library that the stream uses.
struct Library {
  decltype(&pw_init) init;
  decltype(&pw_thread_loop_new) thread_loop_new;
  decltype(&pw_thread_loop_get_loop) thread_loop_get_loop;
  decltype(&pw_thread_loop_start) thread_loop_start;
  decltype(&pw_thread_loop_stop) thread_loop_stop;
  decltype(&pw_thread_loop_destroy) thread_loop_destroy;
  decltype(&pw_thread_loop_lock) thread_loop_lock;
  decltype(&pw_thread_loop_unlock) thread_loop_unlock;
  decltype(&pw_thread_loop_signal) thread_loop_signal;
  decltype(&pw_thread_loop_get_time) thread_loop_get_time;
  decltype(&pw_thread_loop_timed_wait_full) thread_loop_timed_wait_full;
  decltype(&pw_context_new) context_new;
  decltype(&pw_context_connect) context_connect;
  decltype(&pw_context_destroy) context_destroy;
  decltype(&pw_core_disconnect) core_disconnect;
  decltype(&pw_properties_new) properties_new;
  decltype(&pw_stream_new) stream_new;
  decltype(&pw_stream_add_listener) stream_add_listener;
  decltype(&pw_stream_connect) stream_connect;
  decltype(&pw_stream_get_state) stream_get_state;
  decltype(&pw_stream_set_active) stream_set_active;
  decltype(&pw_stream_dequeue_buffer) stream_dequeue_buffer;
  decltype(&pw_stream_queue_buffer) stream_queue_buffer;
  decltype(&pw_stream_destroy) stream_destroy;
  decltype(&pw_proxy_destroy) proxy_destroy;
};

template <typename Function>
bool Find(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

std::optional<Library> Load() {
  // Kept loaded for the life of the process: its threads and the modules it
  // loads in turn may outlive any one stream.
  void* handle = dlopen("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  std::optional<Library> pw(std::in_place);
  const bool found =
      Find(handle, "pw_init", pw->init) && Find(handle, "pw_thread_loop_new", pw->thread_loop_new) &&
      Find(handle, "pw_thread_loop_get_loop", pw->thread_loop_get_loop) &&
      Find(handle, "pw_thread_loop_start", pw->thread_loop_start) &&
      Find(handle, "pw_thread_loop_stop", pw->thread_loop_stop) &&
      Find(handle, "pw_thread_loop_destroy", pw->thread_loop_destroy) &&
      Find(handle, "pw_thread_loop_lock", pw->thread_loop_lock) &&
      Find(handle, "pw_thread_loop_unlock", pw->thread_loop_unlock) &&
      Find(handle, "pw_thread_loop_signal", pw->thread_loop_signal) &&
      Find(handle, "pw_thread_loop_get_time", pw->thread_loop_get_time) &&
      Find(handle, "pw_thread_loop_timed_wait_full", pw->thread_loop_timed_wait_full) &&
      Find(handle, "pw_context_new", pw->context_new) &&
      Find(handle, "pw_context_connect", pw->context_connect) &&
      Find(handle, "pw_context_destroy", pw->context_destroy) &&
      Find(handle, "pw_core_disconnect", pw->core_disconnect) &&
      Find(handle, "pw_properties_new", pw->properties_new) &&
      Find(handle, "pw_stream_new", pw->stream_new) &&
      Find(handle, "pw_stream_add_listener", pw->stream_add_listener) &&
      Find(handle, "pw_stream_connect", pw->stream_connect) &&
      Find(handle, "pw_stream_get_state", pw->stream_get_state) &&
      Find(handle, "pw_stream_set_active", pw->stream_set_active) &&
      Find(handle, "pw_stream_dequeue_buffer", pw->stream_dequeue_buffer) &&
      Find(handle, "pw_stream_queue_buffer", pw->stream_queue_buffer) &&
      Find(handle, "pw_stream_destroy", pw->stream_destroy) &&
      Find(handle, "pw_proxy_destroy", pw->proxy_destroy);
  if (!found) return std::nullopt;  // a library too old for this stream
  pw->init(nullptr, nullptr);
  return pw;
}

// Loaded at the first stream, and not looked for again if missing. Nothing
// to destroy at exit, so a stream still there then can still be ended.
const Library* TheLibrary() {
  static const std::optional<Library> library = Load();
  static_assert(std::is_trivially_destructible_v<std::optional<Library>>);
  return library ? &*library : nullptr;
}

// The thread loop's lock, held while it lives.
class LoopLocked {
 public:
  LoopLocked(const Library* pw, pw_thread_loop* loop) : pw_(pw), loop_(loop) {
    pw_->thread_loop_lock(loop_);
  }
  ~LoopLocked() { pw_->thread_loop_unlock(loop_); }
  LoopLocked(const LoopLocked&) = delete;
  LoopLocked& operator=(const LoopLocked&) = delete;

 private:
  const Library* pw_;
  pw_thread_loop* loop_;
};

}  // namespace

struct PipeWireOutput::Connection {
  const Library* pw = nullptr;
  SoundDeviceSpec spec{};
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  // While the server's objects are looked through for a sink.
  spa_hook core_listener{};
  spa_hook registry_listener{};
  int sync_seq = 0;
  bool listed = false;
  bool sink_seen = false;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // The loop's thread ends first: nothing runs on the objects meanwhile.
  ~Connection() {
    if (loop != nullptr) pw->thread_loop_stop(loop);
    if (stream != nullptr) pw->stream_destroy(stream);
    if (core != nullptr) pw->core_disconnect(core);
    if (context != nullptr) pw->context_destroy(context);
    if (loop != nullptr) pw->thread_loop_destroy(loop);
  }

  // On the loop's thread: whoever waits for the stream looks again.
  static void OnStateChanged(void* data, pw_stream_state /*old*/, pw_stream_state /*state*/,
                             const char* /*error*/) {
    const auto* self = static_cast<Connection*>(data);
    self->pw->thread_loop_signal(self->loop, false);
  }

  // On PipeWire's real-time data thread, once a cycle of the graph while
  // the stream is active: the buffer it asks for plays in this cycle.
  static void OnProcess(void* data) {
    const auto* self = static_cast<Connection*>(data);
    pw_buffer* buffer = self->pw->stream_dequeue_buffer(self->stream);
    if (buffer == nullptr) return;  // none free: the server still holds them
    spa_data& first = buffer->buffer->datas[0];
    if (first.data != nullptr && first.chunk != nullptr) {
      std::uint32_t samples = first.maxsize / kBytesPerSample;
      if (buffer->requested != 0) {
        samples = std::min(samples, static_cast<std::uint32_t>(buffer->requested));
      }
      const std::uint32_t bytes = samples * kBytesPerSample;
      self->spec.fill(self->spec.userdata, static_cast<std::uint8_t*>(first.data),
                      static_cast<int>(bytes));
      first.chunk->offset = 0;
      first.chunk->stride = static_cast<std::int32_t>(kBytesPerSample);
      first.chunk->size = bytes;
    }
    self->pw->stream_queue_buffer(self->stream, buffer);
  }

  static constexpr pw_stream_events kEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = OnStateChanged;
    events.process = OnProcess;
    return events;
  }();

  // On the loop's thread, for each object the server has.
  static void OnGlobal(void* data, std::uint32_t /*id*/, std::uint32_t /*permissions*/,
                       const char* type, std::uint32_t /*version*/, const spa_dict* props) {
    auto* self = static_cast<Connection*>(data);
    if (props == nullptr || std::string_view(type) != PW_TYPE_INTERFACE_Node) return;
    const char* media_class = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
    if (media_class != nullptr && (std::string_view(media_class) == "Audio/Sink" ||
                                   std::string_view(media_class) == "Audio/Duplex")) {
      self->sink_seen = true;
    }
  }

  // On the loop's thread: the server has answered everything asked before.
  static void OnDone(void* data, std::uint32_t id, int seq) {
    auto* self = static_cast<Connection*>(data);
    if (id != PW_ID_CORE || seq != self->sync_seq) return;
    self->listed = true;
    self->pw->thread_loop_signal(self->loop, false);
  }

  static constexpr pw_registry_events kRegistryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = OnGlobal;
    return events;
  }();

  static constexpr pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = OnDone;
    return events;
  }();

  // With the loop locked: whether the server has a sink to play to. A
  // PipeWire that only shares screens, beside PulseAudio, has none, and a
  // stream there would wait for a link that never comes.
  bool HasSink(timespec& deadline) {
    pw_registry* registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    if (registry == nullptr) return false;
    pw_registry_add_listener(registry, &registry_listener, &kRegistryEvents, this);
    pw_core_add_listener(core, &core_listener, &kCoreEvents, this);
    sync_seq = pw_core_sync(core, PW_ID_CORE, 0);
    while (!listed) {
      if (pw->thread_loop_timed_wait_full(loop, &deadline) != 0) break;
    }
    spa_hook_remove(&core_listener);
    spa_hook_remove(&registry_listener);
    pw->proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    return listed && sink_seen;
  }

  // Whether the stream can play, or play again: a stream whose server has
  // ended is unconnected from then on.
  bool Usable() const {
    const pw_stream_state state = pw->stream_get_state(stream, nullptr);
    return state != PW_STREAM_STATE_ERROR && state != PW_STREAM_STATE_UNCONNECTED;
  }

  // Waits, with the loop locked, until the stream plays, fails or
  // `deadline` passes.
  bool WaitUntilStreaming(timespec& deadline) {
    for (;;) {
      if (!Usable()) return false;
      if (pw->stream_get_state(stream, nullptr) == PW_STREAM_STATE_STREAMING) return true;
      if (pw->thread_loop_timed_wait_full(loop, &deadline) != 0) return false;
    }
  }

  bool Connect(int sample_rate_hz, int buffer_samples) {
    loop = pw->thread_loop_new("tgp-pipewire", nullptr);
    if (loop == nullptr) return false;
    // client-rt.conf: with PipeWire's real-time module, which raises the
    // data thread where the system grants it.
    context = pw->context_new(pw->thread_loop_get_loop(loop),
                              pw->properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr),
                              0);
    if (context == nullptr || pw->thread_loop_start(loop) != 0) return false;
    const LoopLocked locked(pw, loop);
    core = pw->context_connect(context, nullptr, 0);
    if (core == nullptr) return false;
    timespec deadline{};
    pw->thread_loop_get_time(loop, &deadline, kStartLimitNs);
    if (!HasSink(deadline)) return false;
    const std::string latency =
        std::to_string(buffer_samples) + "/" + std::to_string(sample_rate_hz);
    const std::string rate = "1/" + std::to_string(sample_rate_hz);
    stream = pw->stream_new(
        core, "tgp",
        pw->properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                           PW_KEY_MEDIA_ROLE, "Game", PW_KEY_APP_NAME, "tgp", PW_KEY_NODE_NAME,
                           "tgp", PW_KEY_NODE_LATENCY, latency.c_str(), PW_KEY_NODE_RATE,
                           rate.c_str(), nullptr));
    if (stream == nullptr) return false;
    pw->stream_add_listener(stream, &listener, &kEvents, this);

    std::uint8_t pod[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, pod, sizeof(pod));
    spa_audio_info_raw format{};
    format.format = SPA_AUDIO_FORMAT_S16;
    format.rate = static_cast<std::uint32_t>(sample_rate_hz);
    format.channels = 1;
    format.position[0] = SPA_AUDIO_CHANNEL_MONO;
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
    if (params[0] == nullptr) return false;
    const auto flags = static_cast<pw_stream_flags>(
        PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    if (pw->stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) != 0) {
      return false;
    }
    return WaitUntilStreaming(deadline);
  }
};

PipeWireOutput::PipeWireOutput(Key /*key*/, const SoundDeviceSpec& spec, int buffer_samples)
    : buffer_samples_(buffer_samples), connection_(std::make_unique<Connection>()) {
  connection_->spec = spec;
}

PipeWireOutput::~PipeWireOutput() = default;

std::unique_ptr<PipeWireOutput> PipeWireOutput::Start(const SoundDeviceSpec& spec,
                                                      int buffer_samples) {
  const Library* pw = TheLibrary();
  if (pw == nullptr) return nullptr;
  auto output = std::make_unique<PipeWireOutput>(Key{}, spec, buffer_samples);
  output->connection_->pw = pw;
  if (!output->connection_->Connect(spec.sample_rate_hz, buffer_samples)) return nullptr;
  return output;
}

bool PipeWireOutput::Resume() {
  Connection& c = *connection_;
  const LoopLocked locked(c.pw, c.loop);
  if (!c.Usable()) return false;
  return c.pw->stream_set_active(c.stream, true) == 0;
}

void PipeWireOutput::Rest() {
  Connection& c = *connection_;
  const LoopLocked locked(c.pw, c.loop);
  c.pw->stream_set_active(c.stream, false);
}
