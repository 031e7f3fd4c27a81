#pragma once
#include <cstdint>

namespace velda {

// The emulator's memory: 128 KB, addresses 0..1FFFF. The size of the simulated device's
// memory and of its image file.
constexpr std::int32_t MaxAddress = 0x1FFFF;
constexpr std::int32_t kEmulatorSize = MaxAddress + 1;

// LoadMethod values.
constexpr std::uint16_t Odd = 1;
constexpr std::uint16_t Even = 2;
constexpr std::uint16_t All = 3;

// FileType values: binary image, Intel HEX, Motorola S-record.
constexpr char BinaryFile = 'B';
constexpr char IntelHexFile = 'H';
constexpr char MotorolaHexFile = 'S';

// The selected printer port's register addresses, as a PC lays them out: data at the port's
// base (its BIOS word, 0 when absent), status at base + 1, control at base + 2. Only DataPort
// is read, to name the port: the backend reaches the registers itself, not by address.
// StatusPort and ControlPort follow every change of DataPort (SetDataPort) all the same: the
// settings describe the port completely.
struct LinkPortAddresses {
  std::uint16_t DataPort = 0;
  std::uint16_t ControlPort = 0;
  std::uint16_t StatusPort = 0;
};

struct CursorShape {
  std::uint8_t StartLine = 6;
  std::uint8_t EndLine = 7;
};

// The one program-wide record of choices and hand-over state. Never saved.
struct Settings {
  LinkPortAddresses LinkPort;
  std::int32_t ViewAddress = 0;
  std::uint16_t LoadMethod = All;
  char FileType = BinaryFile;
  bool LoadFailed = false;
  bool RedrawView = false;
  bool Verify = false;
  CursorShape SavedCursorShape;
  std::uint16_t MainMenuIndex = 1;
  std::uint8_t SavedTextAttr = 0x07;
};

// Sets DataPort and the two registers that follow from it (status +1, control +2).
void SetDataPort(Settings& settings, std::uint16_t dataPort);

// The start-up defaults, LinkPort on the port whose BIOS word is lpt1Word.
void SetDefaults(Settings& settings, std::uint16_t lpt1Word);

}  // namespace velda
