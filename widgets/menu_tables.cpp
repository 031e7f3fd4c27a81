#include "widgets/menu_tables.h"

namespace velda {

std::string MenuHelpLine(std::string text) {
  text.resize(kMenuHelpWidth, ' ');
  return text;
}

Menus::Menus()
    // File and Option open a pull-down.
    : MainMenu{{{5, " * * "},
                {3, "   Help  "},
                {15, "   File   "},
                {30, "    Edit   "},
                {49, "   Option  "},
                {65, "    Quit    "}}},
      // Ten characters: the inside of the box, so the items cover it whole.
      FileMenu{{{5, "1"},
                {2, "   Load   "},
                {3, "   Save   "},
                {4, "   Fill   "},
                {5, "   Shell  "},
                {6, "   Exit   "}}},
      FileMenuHelp{"",
                   MenuHelpLine(" : Load file from disk to VELDA"),
                   MenuHelpLine(" : Save data from VELDA to disk"),
                   MenuHelpLine(" : Fill range of memory with byte"),
                   MenuHelpLine(" : Shell to DOS"),
                   MenuHelpLine(" : Return to main menu")},
      // Fifteen characters; the texts of the start-up settings, replaced as they change.
      OptionsMenu{{{5, "1"},
                   {2, " Port     LPT1 "},
                   {3, " Load      All "},
                   {4, " File      Bin "},
                   {5, " Verify     No "},
                   {6, " Exit          "}}},
      OptionsMenuHelp{"",
                      MenuHelpLine(" : Press enter to select LPT1,LPT2,LPT3"),
                      MenuHelpLine(" : Press enter to select Load method (Odd,Even,All)"),
                      MenuHelpLine(" : Press enter to select File type (Binary,Intel hex,S-hex)"),
                      MenuHelpLine(" : Verify while loading file yes/no"),
                      MenuHelpLine(" : Return main menu")} {}

}  // namespace velda
