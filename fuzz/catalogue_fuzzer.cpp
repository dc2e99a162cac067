// Makes a message catalogue (kubarix.mo) from any bytes: the check says
// whether it is sound, and a catalogue it calls sound is handed to the C
// library's gettext, which must then look texts up in it without a crash;
// whatever a translation holds, the text HostText gives shows no byte a
// terminal would act on.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/host/host_text.h"
#include "platform/host/shown_text.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Root() {
  static const fs::path root = [] {
    char folder[] = "/tmp/kx-catalogue-fuzz-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    ::setenv("LANGUAGE", "de", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    return fs::path(folder);
  }();
  return root;
}

}  // namespace

// gettext keeps every catalogue it loaded, and what it made of its plural
// forms, for the life of the process: that is no leak of ours.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // gettext keeps every catalogue it loaded by its file name: each input
  // gets a folder of its own.
  static unsigned long count = 0;
  const fs::path locale = Root() / std::to_string(count++);
  fs::create_directories(locale / "de" / "LC_MESSAGES");
  {
    std::ofstream out(locale / "de" / "LC_MESSAGES" / "kubarix.mo", std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  kx::UseHostLanguage(locale);
  for (const char* english : {"unknown option {1}", "the terminal was closed", "", "a"}) {
    const std::string text = kx::HostText(english);
    if (kx::NeedsShowing(text)) std::abort();
  }
  const std::string plural = kx::HostText("{1} file", "{1} files", 3);
  if (kx::NeedsShowing(plural)) std::abort();
  std::error_code ignored;
  fs::remove_all(locale, ignored);
  return 0;
}
