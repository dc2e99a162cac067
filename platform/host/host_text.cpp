// The language of the host-side messages, through gettext.
#include "platform/host/host_text.h"

#include <libintl.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace kx {
namespace {

namespace fs = std::filesystem;

bool HoldsCatalogue(const fs::path& localeDir) {
  std::error_code error;
  for (fs::directory_iterator entry(localeDir, error), end; !error && entry != end;
       entry.increment(error)) {
    if (fs::is_regular_file(entry->path() / "LC_MESSAGES" / (std::string(kTextDomain) + ".mo"),
                            error)) {
      return true;
    }
  }
  return false;
}

// The locale that LC_ALL, LC_MESSAGES and LANG name for messages, in
// POSIX's order; "" for none.
std::string MessagesLocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// The language chosen on the first text. The lock keeps a text asked for
// on another thread (the sound's) from seeing half of it.
struct PendingLanguage {
  std::mutex lock;
  std::atomic<bool> waiting{false};
  std::function<fs::path()> localeDir;
};

PendingLanguage& Pending() {
  static PendingLanguage pending;
  return pending;
}

}  // namespace

void ChooseHostLanguageNow() {
  PendingLanguage& pending = Pending();
  if (!pending.waiting.load(std::memory_order_acquire)) return;
  // The first text is most often a message about errno, whose value is
  // read before or after this, as the compiler orders the arguments: the
  // catalogue search must leave it as it found it.
  const int callersErrno = errno;
  {
    const std::lock_guard<std::mutex> hold(pending.lock);
    if (pending.waiting.load(std::memory_order_relaxed)) {
      const std::function<fs::path()> localeDir = std::move(pending.localeDir);
      pending.localeDir = nullptr;
      // A message is on its way: where its language cannot be chosen (no
      // memory), it comes in English rather than not at all.
      try {
        UseHostLanguage(localeDir());
      } catch (const std::exception&) {
      }
      pending.waiting.store(false, std::memory_order_release);
    }
  }
  errno = callersErrno;
}

fs::path RunningBinaryDir() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self.parent_path();
}

fs::path FindLocaleDir(const fs::path& binaryDir, const fs::path& installed) {
  if (const char* set = std::getenv(kLocaleDirVariable); set != nullptr && *set == '/') {
    return set;
  }
  fs::path folder = binaryDir;
  for (int up = 0; up < 4 && !folder.empty(); ++up) {
    const fs::path candidate = folder / "share" / "locale";
    if (HoldsCatalogue(candidate)) return candidate;
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  return installed;
}

void UseHostLanguage(const fs::path& localeDir) {
  if (std::setlocale(LC_MESSAGES, "") == nullptr) {
    // glibc's gettext translates nothing in the "C" locale, which is what a
    // locale that is not installed leaves; LANGUAGE, which it reads in any
    // other locale, then carries the language the user asked for.
    const std::string wanted = MessagesLocaleName();
    if (!wanted.empty() && wanted != "C" && wanted != "POSIX" &&
        std::setlocale(LC_MESSAGES, "C.UTF-8") != nullptr) {
      const char* language = std::getenv("LANGUAGE");
      if (language == nullptr || *language == '\0') setenv("LANGUAGE", wanted.c_str(), 1);
    }
  }
  bindtextdomain(kTextDomain, localeDir.c_str());
  // The terminals the programs run on show UTF-8, whatever LC_CTYPE says.
  bind_textdomain_codeset(kTextDomain, "UTF-8");
}

void UseHostLanguageOnFirstText(std::function<fs::path()> localeDir) {
  PendingLanguage& pending = Pending();
  const std::lock_guard<std::mutex> hold(pending.lock);
  pending.localeDir = std::move(localeDir);
  pending.waiting.store(pending.localeDir != nullptr, std::memory_order_release);
}

const char* HostText(const char* english) {
  ChooseHostLanguageNow();
  return dgettext(kTextDomain, english);
}

const char* HostText(const char* singular, const char* plural, unsigned long n) {
  ChooseHostLanguageNow();
  return dngettext(kTextDomain, singular, plural, n);
}

std::string HostErrorText(int error) {
  ChooseHostLanguageNow();
  return std::strerror(error);
}

std::string Fill(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(text.size() + 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 2 < text.size() && text[i + 2] == '}' && text[i + 1] >= '1' &&
        text[i + 1] <= '9') {
      const std::size_t index = static_cast<std::size_t>(text[i + 1] - '1');
      if (index < values.size()) {
        out += *(values.begin() + index);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace kx
