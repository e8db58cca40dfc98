#pragma once
// Writing to a terminal that may have gone.

#include <string_view>

// Writes `text` once: a partial write is continued and an interrupted one
// retried, but a failed one is not, so that a terminal that has gone never
// keeps the caller here. Async-signal-safe.
void WriteOnce(int fd, std::string_view text);
