// Build tool: writes the demo files of the package. Documents are kept in
// UTF-8 with LF line ends in the sources and written in code page 437 with
// CR LF, as DOS text files are; the hall of fame is generated from a table.
//
//   make_demo_data text SOURCE.txt TARGET
//   make_demo_data hall TARGET
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/host/cp437.h"

namespace {

bool WriteFile(const char* path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

int MakeText(const char* source, const char* target) {
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::cerr << "make_demo_data: cannot read " << source << '\n';
    return 1;
  }
  const std::string utf8((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string cp437 = kx::Cp437(utf8);
  // A character the code page lacks comes out as '?': refuse it rather than
  // ship a damaged document.
  std::size_t before = 0, after = 0;
  for (char c : utf8) before += c == '?';
  for (char c : cp437) after += c == '?';
  if (after != before) {
    std::cerr << "make_demo_data: " << source << " holds characters outside code page 437\n";
    return 1;
  }
  std::string dos;
  for (char c : cp437) {
    if (c == '\n') dos += '\r';
    dos += c;
  }
  if (!WriteFile(target, dos)) {
    std::cerr << "make_demo_data: cannot write " << target << '\n';
    return 1;
  }
  return 0;
}

struct Place {
  const char* name;  // UTF-8, at most 12 characters
  std::int32_t score;
  const char* mode;  // "MA" marathon, "SD" sudden death
  std::int16_t level;
};

// The ten places of the demo hall of fame, best first.
constexpr Place kPlaces[10] = {
    {"Kubix-Karl", 48730, "MA", 12}, {"Bärbel B.", 41215, "SD", 11}, {"Jürgen", 36980, "MA", 10},
    {"Steffi", 30450, "MA", 9},      {"Hans-Otto", 27125, "SD", 8},  {"Ulrike", 21890, "MA", 7},
    {"Klötzchen", 17340, "SD", 6},   {"Dr. Würfel", 12605, "MA", 5}, {"Sabine", 8320, "SD", 4},
    {"Anfänger", 4150, "MA", 2},
};

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One 22-byte record: name (length byte and 12 characters), score (32 bit),
// mode (length byte and 2 characters), level (16 bit), little-endian.
std::string HallRecord(const Place& place) {
  const std::string name = kx::Cp437(place.name);
  const std::string_view mode = place.mode;
  std::string record;
  record += static_cast<char>(name.size());
  record += name;
  record.append(12 - name.size(), '\0');
  PutLittleEndian(record, static_cast<std::uint32_t>(place.score), 4);
  record += static_cast<char>(mode.size());
  record += mode;
  record.append(2 - mode.size(), '\0');
  PutLittleEndian(record, static_cast<std::uint16_t>(place.level), 2);
  return record;
}

int MakeHall(const char* target) {
  std::string bytes;
  for (const Place& place : kPlaces) {
    if (kx::Cp437(place.name).size() > 12 || std::string_view(place.mode).size() > 2) {
      std::cerr << "make_demo_data: name or mode too long: " << place.name << '\n';
      return 1;
    }
    bytes += HallRecord(place);
  }
  if (bytes.size() != 220 || !WriteFile(target, bytes)) {
    std::cerr << "make_demo_data: cannot write " << target << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (what == "text" && argc == 4) return MakeText(argv[2], argv[3]);
  if (what == "hall" && argc == 3) return MakeHall(argv[2]);
  std::cerr << "usage: make_demo_data text SOURCE TARGET | hall TARGET\n";
  return 2;
}
