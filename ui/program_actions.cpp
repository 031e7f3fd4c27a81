// Menu mode with the program's own pages and Options items.
#include "ui/dump_page.h"
#include "ui/help_pages.h"
#include "ui/menu_mode.h"
#include "ui/options_menu.h"

namespace velda {
namespace {

class ProgramActions : public MenuActions {
 public:
  ProgramActions(Settings& settings, Display& display, const PortTable& ports, Menus& menus)
      : MenuActions(display), settings_(settings), ports_(ports), menus_(menus) {}

  void DrawDumpPage(Link& link, std::int32_t address) override {
    velda::DrawDumpPage(display_, link, settings_, address);
  }
  void ShowHelp() override { velda::ShowHelp(display_); }
  void NextPort(int left, int item) override {
    velda::NextPort(display_.text, settings_, ports_, menus_.OptionsMenu, left, item);
  }
  void NextLoadMethod(int left, int item) override {
    velda::NextLoadMethod(display_.text, settings_, menus_.OptionsMenu, left, item);
  }
  void NextFileType(int left, int item) override {
    velda::NextFileType(display_.text, settings_, menus_.OptionsMenu, left, item);
  }
  void ToggleVerify(int left, int item) override {
    velda::ToggleVerify(display_.text, settings_, menus_.OptionsMenu, left, item);
  }

 private:
  Settings& settings_;
  const PortTable& ports_;
  Menus& menus_;
};

}  // namespace

int RunMenuMode(Settings& settings, Display& display, const PortTable& ports) {
  Menus menus;
  ProgramActions actions(settings, display, ports, menus);
  return RunMenuMode(MenuModeWorld{settings, display, ports, menus, actions});
}

}  // namespace velda
