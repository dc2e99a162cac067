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
    hall.places.push_back(heroshow::DecodeHallEntry(std::span<const std::uint8_t, kHallEntrySize>(
        bytes.data() + i * kHallEntrySize, kHallEntrySize)));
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

int WriteHallOfFame(Dos& dos, const std::vector<HallEntry>& places) {
  RecordFile file = dos.CreateRecordFile(HallPath(dos), kHallEntrySize, IoMode::kResult);
  if (const int code = dos.LastIoResult(); code != 0) return code;
  for (const HallEntry& entry : places) file.WriteRecord(heroshow::EncodeHallEntry(entry));
  file.CloseFile();
  return 0;
}

}  // namespace kx::game
