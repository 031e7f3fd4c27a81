#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "screen/keys.h"
#include "widgets/display.h"

namespace velda {

// One menu line. For a bar title, Pos is the screen column the title starts at; for a
// pull-down item, the row of the item in the current text window.
struct MenuEntry {
  std::uint16_t Pos = 0;
  std::string Text;  // at most 30 characters
};

// Entry 0 is the header: its Pos is the number of items (entries 1 to Pos), its Text is state.
// In a pull-down the Text is one digit, the item highlighted last ("1" at start), so the menu
// reopens where it was left. In the bar it is the open-on-arrival mask: character i is "*" when
// title i opens a pull-down, a blank otherwise.
using MenuTable = std::array<MenuEntry, 6>;

// Lines 1 to 5 (0 is unused): line i is shown while item i of the matching pull-down is
// highlighted. Each is stored padded to kMenuHelpWidth, so writing one covers the one before.
using MenuHelp = std::array<std::string, 6>;
constexpr int kMenuHelpWidth = 76;

// How a pull-down ended when left sideways: the scan codes of Left and Right as characters.
constexpr char kLeftKey = static_cast<char>(kLeft);
constexpr char kRightKey = static_cast<char>(kRight);

// The bar on row `row` from column `left` to the window's right edge, its titles, and below it
// the desktop frame from (left, row + 1) to (right, bottom), all in coordinates of the current
// text window. Moves the highlight with Left and Right (wrapping) and returns the title chosen
// with Enter in index, left highlighted. Esc, Up, Down and every other key do nothing: the bar
// is left only with Enter. With openOnArrival nonzero, arriving on a title whose mask character
// is not a blank chooses it without a key, so a pull-down left sideways opens its neighbour as
// soon as the highlight reaches it. The cursor is hidden while it waits; the text attribute
// comes back as it was.
void MenuBar(Display& display, std::uint16_t& index, int left, int row, int right, int bottom,
             const MenuTable& table, std::int16_t openOnArrival);

// A pull-down in the box (left, top)-(right, bottom) with a shadow, its items and, on the bottom
// line of the desktop, the help line of the highlighted item. Starts on the item the header
// remembers and writes the item back after every key. Up and Down move (wrapping); it ends with
// key = kEnter (item index chosen), kEsc, or kLeftKey / kRightKey for the arrows. The
// letters K and M are no arrows. On Enter and Esc the item stays highlighted.
//
// It writes cells directly assuming the menu-mode work window is active (top-left cell at
// screen column 2, row 5): window column c is cell column c, window row r screen row r + 4.
void PullDown(Display& display, std::uint16_t& index, std::uint8_t& key, int left, int top,
              int right, int bottom, MenuTable& table, const MenuHelp& help);

}  // namespace velda
