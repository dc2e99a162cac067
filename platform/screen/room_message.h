// What a program says and asks while the terminal is smaller than the
// screen.
#pragma once

#include <functional>
#include <string>

namespace kx {

// What a terminal of `columns` x `rows` (too small for the screen) shows
// while the program waits for room: the size needed and the size it has,
// how to get the rest, how to leave, and (where the window has 9 rows) in
// one line each how the common terminals are set to 80 x 25. Lines are
// separated by CR LF.
std::string RoomMessage(int columns, int rows);

// Whether the program asks the terminal to grow to 80 x 25 (xterm's window
// operation) in the environment `getenv` reads: not in konsole, which takes
// the request into the size it reports but keeps its window, so that the
// top row is hidden and no message would say so.
bool AsksToGrow(const std::function<const char*(const char*)>& getenv);

}  // namespace kx
