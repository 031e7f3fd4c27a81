#pragma once
#include "widgets/menu.h"

namespace velda {

// The menus of menu mode: the bar and the two pull-downs with their help lines. One instance
// lives for the whole run and is handed to whoever draws or changes a menu: the pull-downs
// write their remembered item into their header, the Options menu its item texts, and none of
// it is ever reset. Not copyable, so no copy can take a change away unnoticed.
struct Menus {
  Menus();  // as at start
  Menus(const Menus&) = delete;
  Menus& operator=(const Menus&) = delete;

  MenuTable MainMenu;
  MenuTable FileMenu;
  MenuHelp FileMenuHelp;
  MenuTable OptionsMenu;
  MenuHelp OptionsMenuHelp;
};

// The bar's titles, by index.
constexpr std::uint16_t kHelpTitle = 1;
constexpr std::uint16_t kFileTitle = 2;
constexpr std::uint16_t kEditTitle = 3;
constexpr std::uint16_t kOptionTitle = 4;
constexpr std::uint16_t kQuitTitle = 5;

// A help line as stored: text padded with blanks to kMenuHelpWidth.
std::string MenuHelpLine(std::string text);

}  // namespace velda
