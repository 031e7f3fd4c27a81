#pragma once
#include <cstdint>
#include <utility>

#include "core/settings.h"
#include "link/link.h"
#include "ports/port_table.h"
#include "ui/claim_port.h"
#include "widgets/display.h"
#include "widgets/menu_tables.h"

namespace velda {

// How the last action of the bar ended, added to MainMenuIndex after File, Edit and Option and
// handed to the bar as its open-on-arrival switch.
constexpr std::int16_t kMoveStay = 0;   // closed with Esc or an Exit item
constexpr std::int16_t kMoveLeft = -1;  // left with the Left arrow
constexpr std::int16_t kMoveRight = 1;  // left with the Right arrow
constexpr std::int16_t kMoveQuit = 3;   // Quit chosen: the loop ends

// The pages and dialogs that the titles of the bar and the items of the pull-downs start.
// Menu mode runs them with the work window active (screen columns 2 to 80, rows 5 to 24) and
// the text attribute yellow on blue.
class MenuActions {
 public:
  explicit MenuActions(Display& display) : display_(display) {}
  virtual ~MenuActions() = default;

  // The claim of the menu mode that runs these actions, for the dialogs that reach the emulator
  // themselves; set before the first action runs.
  void UseClaim(ClaimPort claim) { claim_ = std::move(claim); }

  // The main screen's dump page of the block holding address, read through link.
  virtual void DrawDumpPage(Link& link, std::int32_t address) = 0;
  virtual void ShowHelp() = 0;
  // The Options items, given the pull-down's left column and the item: each steps its setting
  // and writes the item's new text.
  virtual void NextPort(int left, int item) = 0;
  virtual void NextLoadMethod(int left, int item) = 0;
  virtual void NextFileType(int left, int item) = 0;
  virtual void ToggleVerify(int left, int item) = 0;

  // The File items.
  virtual void LoadFileDialog() = 0;
  virtual void SaveFileDialog() = 0;
  virtual void FillDialog() = 0;
  virtual void ShellToDos() = 0;
  // The editor is left with Esc only, which sets move to kMoveStay. Each of its pages and
  // bytes is one operation on the port through claim.
  virtual void RunHexEditor(const ClaimPort& claim, std::int16_t& move) = 0;

 protected:
  Display& display_;
  ClaimPort claim_;
};

// What menu mode works with, all of it alive for the whole run.
struct MenuModeWorld {
  Settings& settings;
  Display& display;  // the full screen; its text output also gives the keys
  const PortTable& ports;
  Menus& menus;
  MenuActions& actions;
};

// Menu mode: the main screen with the dump page of address 0, then the bar and the action of
// each title chosen, until Quit clears the screen in the text attribute found at the start.
// Returns the exit status, 0.
int RunMenuMode(const MenuModeWorld& world);

class ChildRunner;

// The same with the program's own menus, pages and Options items; the File menu's shell runs
// through children.
int RunMenuMode(Settings& settings, Display& display, const PortTable& ports,
                ChildRunner& children);

}  // namespace velda
