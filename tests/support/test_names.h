#pragma once
// Names for the rows of parameterised tests, as the last argument of
// INSTANTIATE_TEST_SUITE_P: gtest takes letters, digits and '_'.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>

// A row named by its own `name` field.
struct RowName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return std::string(info.param.name);
  }
};

// A terminal type as a test name: xterm-256color is xterm_256color.
inline std::string TermTestName(std::string_view term) {
  std::string name(term);
  for (char& ch : name) {
    if (ch == '-') ch = '_';
  }
  return name;
}

// A row named by its terminal type, the `term` field of a row or the
// parameter itself.
struct TermName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    if constexpr (std::is_convertible_v<Row, std::string_view>) {
      return TermTestName(info.param);
    } else {
      return TermTestName(info.param.term);
    }
  }
};
