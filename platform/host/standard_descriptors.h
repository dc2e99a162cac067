// Standard input, output and error always exist: a program started with one
// of them closed gets /dev/null there, before anything else opens a file.
// Otherwise the first file the platform opens (the shared screen's memory,
// a log) would get the number 0, 1 or 2, and whatever a library writes to
// "standard error" would land in it.
#pragma once

namespace kx {

// Opens /dev/null on each of the descriptors 0 to 2 that is closed. Runs by
// itself before the platform's static objects are made; calling it again
// does no harm.
void OpenMissingStandardDescriptors();

}  // namespace kx
