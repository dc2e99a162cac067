// The benchmark table kx_bench prints: sections with two figure columns, a
// ratio and its aim, rows that say whether the aim is met, notes without an
// aim; and the few helpers every figure goes through (seconds, medians,
// printf formats).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kx::bench {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d);

// The middle value (the upper one of an even count), 0 for none.
double Median(std::vector<double> values);

// One value through a printf format.
std::string Fmt(const char* format, double value);

// The heading of a section, naming its two figure columns.
void Section(const char* title, const char* a, const char* b);

// `ratio` below `aim` (or at most, with `atMost`) meets the aim.
void Row(const std::string& label, const std::string& a, const std::string& b, double ratio,
         double aim, bool atMost = false);

// A row with a ratio and no aim (a figure to read, not to meet).
void RatioRow(const std::string& label, const std::string& a, const std::string& b, double ratio);

// A row without a ratio or an aim.
void Note(const std::string& label, const std::string& a, const std::string& b);

}  // namespace kx::bench
