// The working folder, or why it cannot be had; see working_folder.h.
#include "platform/host/working_folder.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/host/host_text.h"

namespace kx {

std::filesystem::path WorkingFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  if (!error) return folder;
  // Linux's getcwd says ENOENT for a folder that was removed while a
  // process was in it; there is nothing more to say then.
  if (error.value() == ENOENT) {
    throw std::runtime_error(HostText(
        "The working folder was deleted. Change to a folder that exists and start again."));
  }
  throw std::runtime_error(Fill(HostText("The working folder cannot be found: {1}. Change to a "
                                         "folder that exists and start again."),
                                {HostErrorText(error.value())}));
}

}  // namespace kx
