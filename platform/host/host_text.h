// The language of the host-side messages (standard error, the size
// message, kubarix --help): German where the user's locale is German,
// English otherwise, through the C library's gettext and the package's
// catalogues (share/locale/LANG/LC_MESSAGES/kubarix.mo). The programs' DOS
// screens are not touched: they stay German in code page 437.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

// The catalogue domain of the package.
inline constexpr const char* kTextDomain = "kubarix";
// The setting that names the folder of the catalogues (the kubarix command
// sets it for the programs it starts from the user's copy of the package).
inline constexpr const char* kLocaleDirVariable = "KUBARIX_LOCALE_DIR";

// Where the catalogues are: KUBARIX_LOCALE_DIR when set; else
// `binaryDir` / `fromBinary` (share/locale as it lies from the binary's
// folder in the tree it was built or installed in: ../share/locale) where
// that is a folder; else `installed`, the folder the package was built
// for. Never a folder further up: a copy of the binary in a shared folder
// must not take its messages from whoever can write above it. `binaryDir`
// is the folder of the running binary itself (RunningBinaryDir()), never
// that of a program file run through it.
std::filesystem::path FindLocaleDir(const std::filesystem::path& binaryDir,
                                    const std::filesystem::path& fromBinary,
                                    const std::filesystem::path& installed);

// Whether `name` is a language or locale name of the usual form (de,
// de_DE.UTF-8, sr@latin): a letter, then letters, digits, "_", ".", "@"
// and "-". A path ("../../tmp/x") is none: gettext takes the name as a
// folder.
bool IsLanguageName(std::string_view name);

// Why the open file `fd` is no catalogue to give gettext, or nothing when
// it is one: it must be a regular file of root's or this user's that no one
// else can write, and sound (CatalogueBytesProblem). The reason is a short
// English text, for tests and logs.
std::optional<std::string> CatalogueProblem(int fd);
// Whether the bytes are a sound GNU catalogue (.mo): its magic number,
// revision 0 (without system-dependent strings, as msgfmt makes ours), its tables and every string
// inside the file and ended by a NUL, and its hash table naming only strings it has.
std::optional<std::string> CatalogueBytesProblem(std::string_view bytes);

// The folder of the binary this process runs (/proc/self/exe: the kubarix
// command for the package's programs, whose files are scripts run through
// it); empty where it cannot be read.
std::filesystem::path RunningBinaryDir();

// Chooses the language of the messages from LANGUAGE, LC_ALL, LC_MESSAGES
// and LANG as gettext does, and binds the catalogues in `localeDir`. Only
// language names count: other entries are taken out of LANGUAGE. Where a
// catalogue gettext may load for the language is not sound (CatalogueProblem),
// none is bound and the messages come in English.
// A locale named there that the system does not have (only C.UTF-8 on a
// fresh Debian) still chooses its language: the messages then come in
// UTF-8 by way of C.UTF-8 and LANGUAGE. Only the messages' locale category
// changes: numbers and character classes stay the C library's defaults.
void UseHostLanguage(const std::filesystem::path& localeDir);

// UseHostLanguage with the folder that `localeDir` gives, done when the
// first text is asked for (HostText) instead of now: a start with nothing
// to say reads no locale files, and a program's first frame does not wait
// for them.
void UseHostLanguageOnFirstText(std::function<std::filesystem::path()> localeDir);

// Does now what UseHostLanguageOnFirstText put off (nothing when it was
// done or nothing waits); errno is left as it was. Choosing the language
// may set LANGUAGE, and setenv is safe only while the process has one
// thread (glibc before 2.40 may free the environment that a getenv on
// another thread walks): whatever starts a thread calls this first.
void ChooseHostLanguageNow();

// `english` in the user's language (itself where there is no translation).
// A translation's bytes that a terminal would act on are shown as \xNN
// (ShownText; its line ends are kept where the English text has some).
// xgettext collects the texts by this name.
const char* HostText(const char* english);
// The form for `n` of a text with singular and plural.
const char* HostText(const char* singular, const char* plural, unsigned long n);

// The C library's text for `error` (strerror), in the language of the
// host messages: `Fill(HostText("cannot start {1}: {2}"), {file,
// HostErrorText(errno)})` comes in one language whichever argument the
// compiler makes first.
std::string HostErrorText(int error);

// Marks a text for the catalogues that is translated later, where it is
// used (HostText on the same text).
constexpr const char* HostTextLater(const char* english) { return english; }

// `text` with {1}, {2}, ... replaced by the values in order (a translation
// may reorder them).
std::string Fill(std::string_view text, std::initializer_list<std::string_view> values);

}  // namespace kx
