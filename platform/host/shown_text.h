// Text as the host's messages show it on a terminal: a byte the terminal
// would act on (a control byte such as ESC, which starts a sequence that can
// set the window title or clear the screen, DEL, a C1 control in UTF-8 or
// outside it, a byte that is no part of UTF-8) is shown as \xNN instead of
// being sent. Every message that reaches standard error or output passes
// through here, whatever it holds: a value from a setting, the environment,
// a file name or a catalogue's translation.
#pragma once

#include <string>
#include <string_view>

namespace kx {

// Whether a line end in the text stays one (a text of several lines, such
// as --help or what the children said) or is shown as \x0A (one message
// line, which a value must not break into two).
enum class LineEnds { kShown, kKept };

// `text` with every byte a terminal would act on as \xNN; valid UTF-8
// characters other than the C1 controls stay as they are.
std::string ShownText(std::string_view text, LineEnds lineEnds = LineEnds::kShown);

// Whether ShownText would change `text`.
bool NeedsShowing(std::string_view text, LineEnds lineEnds = LineEnds::kShown);

}  // namespace kx
