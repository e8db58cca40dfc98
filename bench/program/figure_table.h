#pragma once
// A printed table of measured figures: median and worst of each series of
// runs beside its target. Figures inform; nothing here passes or fails.

#include <string>
#include <vector>

double Median(std::vector<double> values);
// The largest value: for every figure measured here more is worse.
double Worst(const std::vector<double>& values);

class FigureTable {
 public:
  explicit FigureTable(std::string title) : title_(std::move(title)) {}

  // An empty series prints as "n/a" (the run did not get that far).
  void Add(std::string measure, const std::vector<double>& values, int decimals,
           std::string unit, std::string target);
  // A line printed under the table: what exactly was timed, what went wrong.
  void Note(std::string line);
  void Print() const;

 private:
  struct Row {
    std::string measure, median, worst, runs, target;
  };
  std::string title_;
  std::vector<Row> rows_;
  std::vector<std::string> notes_;
};
