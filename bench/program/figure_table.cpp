/*
 * Turns series of measured numbers into text rows and prints them as aligned columns. Add reduces
 * a series to its median and worst value at once and keeps only the formatted strings, so Print
 * has nothing left to compute but the column widths. Rows and notes come out in the order they
 * were added.
 */
#include "figure_table.h"

#include <algorithm>
#include <cstdio>

namespace {

// With one decimal and "ms", 12.34 becomes "12.3 ms"; an empty unit leaves the bare number.
std::string Format(double value, int decimals, const std::string& unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return unit.empty() ? text : std::string(text) + " " + unit;
}

}  // namespace

// Takes a copy because it sorts. An even count averages the two middle values: 4, 1, 3, 2 sorts to
// 1, 2, 3, 4 and gives 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Worst(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void FigureTable::Add(std::string measure, const std::vector<double>& values, int decimals,
                      std::string unit, std::string target) {
  // Both figures start as "n/a" and stay so for an empty series, for which Median and Worst would
  // return a misleading 0.
  Row row{std::move(measure), "n/a", "n/a", std::to_string(values.size()), std::move(target)};
  if (!values.empty()) {
    row.median = Format(Median(values), decimals, unit);
    row.worst = Format(Worst(values), decimals, unit);
  }
  rows_.push_back(std::move(row));
}

void FigureTable::Note(std::string line) { notes_.push_back(std::move(line)); }

void FigureTable::Print() const {
  Row heading{"measure", "median", "worst", "n", "target"};
  std::size_t widths[5] = {};
  auto widen = [&](const Row& row) {
    const std::string* cells[5] = {&row.measure, &row.median, &row.worst, &row.runs, &row.target};
    for (int i = 0; i < 5; ++i) widths[i] = std::max(widths[i], cells[i]->size());
  };
  // The heading takes part too, so a column is never narrower than its title.
  widen(heading);
  for (const Row& row : rows_) widen(row);

  auto print = [&](const Row& row) {
    std::printf("  %-*s  %*s  %*s  %*s  %s\n", static_cast<int>(widths[0]), row.measure.c_str(),
                static_cast<int>(widths[1]), row.median.c_str(), static_cast<int>(widths[2]),
                row.worst.c_str(), static_cast<int>(widths[3]), row.runs.c_str(),
                row.target.c_str());
  };
  std::printf("\n%s\n", title_.c_str());
  print(heading);
  for (const Row& row : rows_) print(row);
  for (const std::string& note : notes_) std::printf("  * %s\n", note.c_str());
  // Output to a pipe or file is fully buffered; the flush makes each table appear as soon as it is
  // complete.
  std::fflush(stdout);
}
