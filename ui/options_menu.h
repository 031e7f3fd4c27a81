#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "ports/port_table.h"
#include "widgets/display.h"

namespace velda {

// The Options pull-down's first four items each show one setting with its value in force.
// Enter on an item steps that setting to its next value, stores the new text as the item's
// text in the menu table and writes it on the item's row; the pull-down is drawn again right
// afterwards, which gives it the pull-down's colours. The changes last for the run; nothing is
// saved and nothing is sent to the emulator.
struct OptionsWorld {
  Display& display;
  Settings& settings;
  const PortTable& ports;  // the machine's printer ports, in place of the BIOS words
};

// Every item text is exactly the inside of the pull-down's box.
inline constexpr std::size_t kOptionTextWidth = 15;

// " Port     LPTn " for lpt 2 and 3; LPT1 for any other number.
std::string_view PortItemText(int lpt);
// " Load      Odd ", " Load     Even "; every other value reads as All, " Load      All ".
std::string_view LoadItemText(std::uint16_t loadMethod);
// " File      Bin " for binary; the text formats name themselves: " Intel     Hex " for 'H',
// and every other value reads as the S-record type, " Motorola  Hex ".
std::string_view FileItemText(char fileType);
// " Verify     No ", " Verify    Yes ".
std::string_view VerifyItemText(bool verify);

// What a port step chose: LPT1 to LPT3, and whether DataPort now names another register
// address than before (so what tells the user which port is in use must follow).
struct PortChoice {
  int lpt = 1;
  bool changed = false;
};

// The four actions. Each takes the pull-down's left column (in the work window) and the item's
// entry in the table: its text, replaced by the new one, and its row (Pos), where the new text
// is written at column left + 1 in the current text attribute.

// LPT1 to LPT2 to LPT3 and back, over the ports' words: back to LPT1 as soon as the next port
// is absent (word 0), so with LPT2 absent LPT3 is never reached, and whenever DataPort matches
// neither LPT1's nor LPT2's word. StatusPort and ControlPort follow DataPort.
PortChoice NextPort(OptionsWorld& world, int left, std::string& text, int row);
// Odd, Even, All, Odd; any other value steps to Odd as All does.
void NextLoadMethod(OptionsWorld& world, int left, std::string& text, int row);
// Binary, Intel HEX, S-record, binary; any other value steps to binary as 'S' does.
void NextFileType(OptionsWorld& world, int left, std::string& text, int row);
void ToggleVerify(OptionsWorld& world, int left, std::string& text, int row);

}  // namespace velda
