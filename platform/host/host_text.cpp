// The language of the host-side messages, through gettext.
#include "platform/host/host_text.h"

#include <fcntl.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/host/shown_text.h"
#include "platform/host/unique_fd.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// The locale that LC_ALL, LC_MESSAGES and LANG name for messages, in
// POSIX's order; "" for none.
std::string MessagesLocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// The part of a language name that names the language ("de" of
// "de_AT.UTF-8@euro"): gettext tries every folder of that language.
std::string_view LanguageOf(std::string_view name) {
  return name.substr(0, name.find_first_of("_.@"));
}

// LANGUAGE with only its language names; a value of none is taken away.
void KeepLanguageNames() {
  const char* value = std::getenv("LANGUAGE");
  if (value == nullptr) return;
  std::string kept;
  std::string_view rest = value;
  while (!rest.empty()) {
    const std::string_view entry = rest.substr(0, rest.find(':'));
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
    if (!IsLanguageName(entry)) continue;
    if (!kept.empty()) kept += ':';
    kept += entry;
  }
  if (kept == value) return;
  if (kept.empty()) {
    ::unsetenv("LANGUAGE");
  } else {
    ::setenv("LANGUAGE", kept.c_str(), 1);
  }
}

// The language names gettext will look for catalogues by.
std::vector<std::string> WantedLanguages() {
  std::vector<std::string> wanted;
  if (const char* language = std::getenv("LANGUAGE"); language != nullptr) {
    std::string_view rest = language;
    while (!rest.empty()) {
      const std::string_view entry = rest.substr(0, rest.find(':'));
      rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
      if (!entry.empty()) wanted.emplace_back(entry);
    }
  }
  if (const std::string name = MessagesLocaleName(); IsLanguageName(name)) wanted.push_back(name);
  return wanted;
}

// Whether every catalogue of the package in `localeDir` that gettext may
// load for the wanted languages is sound (ReadCatalogueProblem). One that
// is not is never given to gettext: the C library reads a catalogue's
// tables by the offsets in it without checking them all.
bool CataloguesSound(const fs::path& localeDir) {
  const std::vector<std::string> wanted = WantedLanguages();
  if (wanted.empty()) return true;
  std::error_code error;
  for (fs::directory_iterator entry(localeDir, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string folder = entry->path().filename().string();
    bool mayLoad = false;
    for (const auto& language : wanted) {
      mayLoad = mayLoad || LanguageOf(folder) == LanguageOf(language);
    }
    if (!mayLoad) continue;
    const fs::path file = entry->path() / "LC_MESSAGES" / (std::string(kTextDomain) + ".mo");
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return false;
    }
    if (CatalogueProblem(fd.get())) return false;
  }
  return true;
}

// A translation that holds bytes a terminal acts on, shown as \xNN: kept
// here for the life of the process, by the translation's address.
const char* ShownTranslation(const char* english, const char* translated) {
  if (translated == english) return translated;
  const LineEnds lineEnds =
      std::strchr(english, '\n') != nullptr ? LineEnds::kKept : LineEnds::kShown;
  if (!NeedsShowing(translated, lineEnds)) return translated;
  static std::mutex lock;
  static std::unordered_map<const char*, std::string> shown;
  const std::lock_guard<std::mutex> hold(lock);
  auto [at, made] = shown.try_emplace(translated);
  if (made) at->second = ShownText(translated, lineEnds);
  return at->second.c_str();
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

fs::path FindLocaleDir(const fs::path& binaryDir, const fs::path& fromBinary,
                       const fs::path& installed) {
  if (const char* set = std::getenv(kLocaleDirVariable); set != nullptr && *set == '/') {
    return set;
  }
  // Only where the tree the binary lies in keeps its catalogues, never a
  // folder further up: a copy of the binary elsewhere (/tmp/x/bin) must
  // not take messages from whoever can write above it.
  if (!binaryDir.empty() && !fromBinary.empty()) {
    const fs::path beside = (binaryDir / fromBinary).lexically_normal();
    std::error_code error;
    if (fs::is_directory(beside, error)) return beside;
  }
  return installed;
}

bool IsLanguageName(std::string_view name) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (name.empty() || name.size() > 64 || !letter(name.front())) return false;
  for (const char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '.' && c != '@' && c != '-') {
      return false;
    }
  }
  return true;
}

std::optional<std::string> CatalogueProblem(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return "belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "can be written by other users";
  constexpr off_t kLargest = off_t{16} << 20;
  if (st.st_size < 28 || st.st_size > kLargest) return "of no catalogue's size";
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "cannot be read whole";
    done += static_cast<std::size_t>(n);
  }
  return CatalogueBytesProblem(bytes);
}

std::optional<std::string> CatalogueBytesProblem(std::string_view bytes) {
  const std::uint64_t size = bytes.size();
  if (size < 28) return "shorter than a catalogue's header";
  const auto byteAt = [&](std::uint64_t at) { return static_cast<std::uint8_t>(bytes[at]); };
  const auto little = [&](std::uint64_t at) {
    return std::uint32_t{byteAt(at)} | std::uint32_t{byteAt(at + 1)} << 8 |
           std::uint32_t{byteAt(at + 2)} << 16 | std::uint32_t{byteAt(at + 3)} << 24;
  };
  bool swapped = false;
  if (little(0) == 0xDE120495u) {
    swapped = true;
  } else if (little(0) != 0x950412DEu) {
    return "no catalogue (its magic number is wrong)";
  }
  const auto word = [&](std::uint64_t at) {
    const std::uint32_t value = little(at);
    return swapped ? __builtin_bswap32(value) : value;
  };
  // Revision 0 alone: any other makes gettext read the tables of
  // system-dependent strings, by offsets from past this header.
  if (word(4) != 0) return "of a revision not known";
  const std::uint64_t count = word(8);
  const std::uint64_t originals = word(12);
  const std::uint64_t translations = word(16);
  const std::uint64_t hashSize = word(20);
  const std::uint64_t hashTable = word(24);
  const auto tableFits = [&](std::uint64_t offset, std::uint64_t entries, std::uint64_t width) {
    return offset % 4 == 0 && offset <= size && entries * width <= size - offset;
  };
  if (!tableFits(originals, count, 8) || !tableFits(translations, count, 8)) {
    return "its string tables lie outside the file";
  }
  for (const std::uint64_t table : {originals, translations}) {
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t length = word(table + 8 * i);
      const std::uint64_t offset = word(table + 8 * i + 4);
      if (offset >= size || length >= size - offset || byteAt(offset + length) != 0) {
        return "a string lies outside the file or has no end";
      }
    }
  }
  // gettext uses the hash table only when it has more than two places. It
  // looks for a text from place to place by a step of less than the size,
  // until a text or an empty place: the size must be a prime (as msgfmt
  // makes it), so that the steps reach every place, and one place empty,
  // or the search for a text it lacks never ends.
  if (hashSize > 2) {
    if (!tableFits(hashTable, hashSize, 4)) return "its hash table lies outside the file";
    for (std::uint64_t divisor = 2; divisor * divisor <= hashSize; ++divisor) {
      if (hashSize % divisor == 0) return "its hash table's size is no prime";
    }
    bool empty = false;
    for (std::uint64_t i = 0; i < hashSize; ++i) {
      const std::uint64_t entry = word(hashTable + 4 * i);
      if (entry > count) return "its hash table names strings it does not have";
      empty = empty || entry == 0;
    }
    if (!empty) return "its hash table has no empty place";
  }
  return std::nullopt;
}

void UseHostLanguage(const fs::path& localeDir) {
  // A LANGUAGE entry is a folder name to gettext: "../../tmp/x" would load
  // whatever catalogue lies there.
  KeepLanguageNames();
  if (std::setlocale(LC_MESSAGES, "") == nullptr) {
    // glibc's gettext translates nothing in the "C" locale, which is what a
    // locale that is not installed leaves; LANGUAGE, which it reads in any
    // other locale, then carries the language the user asked for.
    const std::string wanted = MessagesLocaleName();
    if (IsLanguageName(wanted) && wanted != "C" && wanted != "POSIX" &&
        std::setlocale(LC_MESSAGES, "C.UTF-8") != nullptr) {
      const char* language = std::getenv("LANGUAGE");
      if (language == nullptr || *language == '\0') setenv("LANGUAGE", wanted.c_str(), 1);
    }
  }
  // A damaged catalogue, or one that others could change, is not read at
  // all: the messages then come in English.
  const fs::path sound = CataloguesSound(localeDir) ? localeDir : fs::path("/dev/null");
  bindtextdomain(kTextDomain, sound.c_str());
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
  return ShownTranslation(english, dgettext(kTextDomain, english));
}

const char* HostText(const char* singular, const char* plural, unsigned long n) {
  ChooseHostLanguageNow();
  return ShownTranslation(n == 1 ? singular : plural, dngettext(kTextDomain, singular, plural, n));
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
