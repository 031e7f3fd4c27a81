// Menu mode with the program's own pages and Options items.
#include "ui/dump_page.h"
#include "ui/fill_dialog.h"
#include "ui/help_pages.h"
#include "ui/menu_mode.h"
#include "ui/options_menu.h"
#include "ui/port_claims.h"
#include "ui/save_file_dialog.h"

namespace velda {
namespace {

class ProgramActions : public MenuActions {
 public:
  ProgramActions(Settings& settings, Display& display, const PortTable& ports, Menus& menus)
      : MenuActions(display),
        settings_(settings),
        ports_(ports),
        menus_(menus),
        claims_(ports, settings, display.video) {}

  void DrawDumpPage(Link& link, std::int32_t address) override {
    DumpWorld world{display_, link, settings_};
    velda::DrawDumpPage(world, address);
  }
  void ShowHelp() override { velda::ShowHelp(display_); }
  // Each Options item rewrites its own entry's text, at its row of the pull-down.
  void NextPort(int left, int item) override {
    velda::NextPort(options_, left, Item(item).Text, Item(item).Pos);
  }
  void NextLoadMethod(int left, int item) override {
    velda::NextLoadMethod(options_, left, Item(item).Text, Item(item).Pos);
  }
  void NextFileType(int left, int item) override {
    velda::NextFileType(options_, left, Item(item).Text, Item(item).Pos);
  }
  void ToggleVerify(int left, int item) override {
    velda::ToggleVerify(options_, left, Item(item).Text, Item(item).Pos);
  }
  // The dialogs claim the port only while a fill or a save runs, not while the user types.
  void FillDialog() override { velda::FillDialog(FillWorld{display_, settings_, RunOnPort()}); }
  void SaveFileDialog() override {
    DiskSaveFile file;
    velda::SaveFileDialog(SaveWorld{display_, file, RunOnPort()});
  }

 private:
  RunOnLink RunOnPort() {
    return [this](const LinkOperation& operation) { return claims_.Run(operation); };
  }
  MenuEntry& Item(int item) { return menus_.OptionsMenu.at(static_cast<std::size_t>(item)); }

  Settings& settings_;
  const PortTable& ports_;
  Menus& menus_;
  OptionsWorld options_{display_, settings_, ports_};
  // The dialogs' claims: the same port and rules as menu mode's own. A refusal shows on row 25
  // until menu mode writes the row again.
  PortClaims claims_;
};

}  // namespace

int RunMenuMode(Settings& settings, Display& display, const PortTable& ports) {
  Menus menus;
  ProgramActions actions(settings, display, ports, menus);
  return RunMenuMode(MenuModeWorld{settings, display, ports, menus, actions});
}

}  // namespace velda
