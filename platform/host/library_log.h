// Where the messages of the libraries underneath (the sound system and any
// other that writes to standard error) go instead of the user's terminal: a
// log file under $XDG_STATE_HOME/kubarix (else ~/.local/state/kubarix).
#pragma once

#include <cstddef>
#include <string>

namespace kx {

inline constexpr const char* kLibraryLogName = "kubarix-messages.log";
// The log's bound: one that has grown to this many bytes is renamed to
// kubarix-messages.log.old (replacing the one before) and a new one begins,
// and one program adds at most this many bytes of messages to it (then a
// line saying how many more there were).
inline constexpr std::size_t kLibraryLogLargest = std::size_t{1} << 20;

// The log's host path from the environment; empty when there is neither
// XDG_STATE_HOME nor HOME (the messages then go nowhere).
std::string LibraryLogPath();

// The line that opens what one program adds to the log:
// "--- NAME (process PID)", then ": " and `about` where given.
std::string LibraryLogHeader(const std::string& about = "");

// Appends `header` and everything in the file `from` (read from its start)
// to the log at `path` (within its bound, above), making its folders where
// missing. Async-signal-safe,
// so that a program ended by a signal still keeps what was said. Returns
// whether anything of `from` was written.
bool AppendToLibraryLog(const char* path, const char* header, int from);

// Appends `header` and `text` to the log at `path` (made with its folders
// where missing). Returns whether it was written.
bool AppendTextToLibraryLog(const std::string& path, const std::string& header,
                            const std::string& text);

}  // namespace kx
