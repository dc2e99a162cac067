// The benchmark table: fixed columns, so that runs line up for comparison.
#include "bench/table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kx::bench {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

std::string Fmt(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void Section(const char* title, const char* a, const char* b) {
  std::printf("\n%-44s %18s %18s %8s %9s %4s\n", title, a, b, "ratio", "aim", "met");
}

void Row(const std::string& label, const std::string& a, const std::string& b, double ratio,
         double aim, bool atMost) {
  const bool met = atMost ? ratio <= aim : ratio < aim;
  char aimText[32];
  std::snprintf(aimText, sizeof aimText, "%s %.2f", atMost ? "<=" : "<", aim);
  std::printf("%-44s %18s %18s %8.3f %9s %4s\n", label.c_str(), a.c_str(), b.c_str(), ratio,
              aimText, std::isfinite(ratio) && met ? "yes" : "NO");
}

void RatioRow(const std::string& label, const std::string& a, const std::string& b, double ratio) {
  std::printf("%-44s %18s %18s %8.3f\n", label.c_str(), a.c_str(), b.c_str(), ratio);
}

void Note(const std::string& label, const std::string& a, const std::string& b) {
  std::printf("%-44s %18s %18s\n", label.c_str(), a.c_str(), b.c_str());
}

}  // namespace kx::bench
