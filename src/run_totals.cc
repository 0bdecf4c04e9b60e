/*
 * Sums counts field by field into a running total, so the order in which inputs are added does not
 * matter.
 */
#include "run_totals.h"

#include <cstddef>

void add_counts(DumpCounts& total, const DumpCounts& counts) {
  total.lines += counts.lines;
  for (std::size_t i = 0; i < counts.reports.size(); ++i) total.reports[i] += counts.reports[i];
  for (std::size_t i = 0; i < counts.kept.size(); ++i) total.kept[i] += counts.kept[i];
  total.too_short += counts.too_short;
  total.too_long += counts.too_long;
}
