// KUBAHOME under load: a thousand menu round trips through a child that
// ends at once, against the menu's own state after its first draw (and
// after a few warm-up trips): open descriptors, child processes, resident
// memory. The floor is no growth at all.
#pragma once

#include "bench/pty_runner.h"

namespace kx::bench {

struct LoadSample {
  int fds = -1;
  int children = -1;
  long rssKb = -1;
};

struct LoadFigures {
  int trips = 0;
  double seconds = 0;
  // After the first draw, after the warm-up trips, after all trips.
  LoadSample before, warm, after;
  bool menuBack = false;
};

// KUBAHOME starting a game that ends at once, again and again.
LoadFigures RunLoad(const Machine& m);

// The section "Load: menu round trips with a child".
void PrintLoad(const LoadFigures& load);

}  // namespace kx::bench
