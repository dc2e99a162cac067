// Reading, ranking and writing the hall of fame.
#include "game/hall_of_fame.h"

#include <algorithm>
#include <limits>

#include "game/file_bytes.h"
#include "platform/host/cp437.h"
#include "toolkit/program_dir_path.h"

namespace kx::game {
namespace {

using heroshow::kHallEntrySize;
using heroshow::kHallPlaces;

PathText HallPath(const Dos& dos) { return ProgramDirPath(dos.GetCurrentDir(67), "WALHALLA.DAT"); }

// More than this is read only to tell its size.
constexpr std::size_t kReadLimit = 64 * 1024;

}  // namespace

HallOfFame HallFromBytes(std::span<const std::uint8_t> bytes) {
  HallOfFame hall;
  const std::size_t records = bytes.size() / kHallEntrySize;
  if (bytes.size() % kHallEntrySize != 0) {
    hall.state = HallOfFame::State::kDamaged;
    hall.reason = Cp437((bytes.size() > kReadLimit ? std::string("über 64 KB")
                                                   : std::to_string(bytes.size()) +
                                                         (bytes.size() == 1 ? " Byte" : " Bytes")) +
                        ": keine ganze Zahl von 22-Byte-Einträgen.");
    return hall;
  }
  if (records > static_cast<std::size_t>(kHallPlaces)) {
    hall.state = HallOfFame::State::kDamaged;
    hall.reason = Cp437("mehr als zehn Einträge (" + std::to_string(records) + ").");
    return hall;
  }
  for (std::size_t i = 0; i < records; ++i) {
    const std::span<const std::uint8_t, kHallEntrySize> record(bytes.data() + i * kHallEntrySize,
                                                               kHallEntrySize);
    hall.places.push_back(heroshow::DecodeHallEntry(record));
    auto& kept = hall.records.emplace_back();
    std::copy(record.begin(), record.end(), kept.begin());
  }
  return hall;
}

HallOfFame ReadHallOfFame(const Dos& dos) {
  const FileBytes file = ReadFileStart(dos, HallPath(dos), kReadLimit + 1);
  if (file.error == dos_error::kFileNotFound) return HallOfFame{};
  if (file.error != 0) {
    HallOfFame hall;
    hall.state = HallOfFame::State::kUnreadable;
    hall.reason = "DOS-Fehler " + std::to_string(file.error) + ".";
    return hall;
  }
  return HallFromBytes(file.bytes);
}

std::optional<int> PlaceFor(const std::vector<HallEntry>& places, long score) {
  if (score <= 0) return std::nullopt;
  int place = 0;
  // An equal score goes below the older one.
  while (place < static_cast<int>(places.size()) &&
         places[static_cast<std::size_t>(place)].score >= score) {
    ++place;
  }
  if (place >= kHallPlaces) return std::nullopt;
  return place;
}

void InsertPlace(std::vector<HallEntry>& places, int place, const HallEntry& entry) {
  places.insert(places.begin() + std::clamp(place, 0, static_cast<int>(places.size())), entry);
  if (places.size() > static_cast<std::size_t>(kHallPlaces)) places.resize(kHallPlaces);
}

HallEntry ResultEntry(std::string_view name, long score, Mode mode, int level) {
  HallEntry entry;
  entry.name = name;
  entry.score =
      static_cast<std::int32_t>(std::min<long>(score, std::numeric_limits<std::int32_t>::max()));
  entry.mode = mode == Mode::kMarathon ? "MA" : "SD";
  entry.level = static_cast<std::int16_t>(std::min(level, 32767));
  return entry;
}

std::vector<std::uint8_t> HallBytesWith(const HallOfFame& hall, int place, const HallEntry& entry) {
  std::vector<std::array<std::uint8_t, kHallEntrySize>> records = hall.records;
  records.insert(records.begin() + std::clamp(place, 0, static_cast<int>(records.size())),
                 heroshow::EncodeHallEntry(entry));
  if (records.size() > static_cast<std::size_t>(kHallPlaces)) records.resize(kHallPlaces);
  std::vector<std::uint8_t> bytes;
  for (const auto& record : records) bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

int WriteHallOfFame(Dos& dos, std::span<const std::uint8_t> bytes) {
  return dos.ReplaceFile(HallPath(dos), bytes);
}

int WriteHallOfFame(Dos& dos, const std::vector<HallEntry>& places) {
  std::vector<std::uint8_t> bytes;
  for (const HallEntry& entry : places) {
    const auto record = heroshow::EncodeHallEntry(entry);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return WriteHallOfFame(dos, bytes);
}

FolderLock LockHallOfFame(Dos& dos, std::chrono::milliseconds wait) {
  const PathText path = HallPath(dos);
  FolderLock lock = dos.LockFolderOf(path, wait);
  // Under the lock no game of ours is between naming its new file and
  // renaming it: a hidden name nobody marks is a leftover.
  if (lock.Held()) dos.RemoveLeftoversBeside(path);
  return lock;
}

void RemoveHallLeftovers(const Dos& dos) { dos.RemoveLeftoversBeside(HallPath(dos)); }

std::string WriteFailureText(int code) {
  const std::string number = " (Fehler " + std::to_string(code) + ").";
  switch (code) {
    case dos_error::kDiskWriteError:
      return Cp437("Der Datenträger ist voll" + number);
    case dos_error::kAccessDenied:
      return "Zugriff verweigert" + number;
    case dos_error::kPathNotFound:
      return "Das Verzeichnis gibt es nicht mehr" + number;
    case dos_error::kSharingViolation:
      return Cp437("Ein anderes Programm schreibt sie gerade" + number);
    case dos_error::kWriteProtected:
      return Cp437("Der Datenträger ist schreibgeschützt" + number);
    default:
      return "DOS-Fehler " + std::to_string(code) + ".";
  }
}

}  // namespace kx::game
