#pragma once
// What the fuzz targets do when a promise is broken: say which, and abort,
// for the fuzzer to keep the input that broke it.

#include <cstdio>
#include <cstdlib>

inline void Require(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}
