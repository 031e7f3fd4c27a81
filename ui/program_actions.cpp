// Menu mode with the program's own pages and Options items.
#include <cstdlib>

#include "ui/dump_page.h"
#include "ui/fill_dialog.h"
#include "ui/help_pages.h"
#include "ui/hex_editor.h"
#include "ui/load_file_dialog.h"
#include "ui/menu_mode.h"
#include "ui/options_menu.h"
#include "ui/save_file_dialog.h"
#include "ui/shell.h"

namespace velda {
namespace {

class ProgramActions : public MenuActions {
 public:
  ProgramActions(Settings& settings, Display& display, const PortTable& ports, Menus& menus,
                 ChildRunner& children)
      : MenuActions(display), settings_(settings), ports_(ports), menus_(menus),
        children_(children) {}

  void DrawDumpPage(Link& link, std::int32_t address) override {
    DumpWorld world{display_, link, settings_};
    velda::DrawDumpPage(world, address);
  }
  void ShowHelp() override { velda::ShowHelp(display_); }
  void RunHexEditor(const ClaimPort& claim, std::int16_t& move) override {
    EditorWorld world{display_, settings_, claim};
    velda::RunHexEditor(world, move);
  }
  // Run outside any claim: the shell and what it starts can have the port.
  void ShellToDos() override {
    velda::ShellToDos(display_, children_, ShellCommand(std::getenv("SHELL")));
  }
  void LoadFileDialog() override {
    velda::LoadFileDialog(LoadDialogWorld{display_, settings_, claim_});
  }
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
  void FillDialog() override { velda::FillDialog(FillWorld{display_, settings_, claim_}); }
  void SaveFileDialog() override {
    DiskSaveFile file;
    velda::SaveFileDialog(SaveWorld{display_, file, claim_});
  }

 private:
  MenuEntry& Item(int item) { return menus_.OptionsMenu.at(static_cast<std::size_t>(item)); }

  Settings& settings_;
  const PortTable& ports_;
  Menus& menus_;
  ChildRunner& children_;
  OptionsWorld options_{display_, settings_, ports_};
};

}  // namespace

int RunMenuMode(Settings& settings, Display& display, const PortTable& ports,
                ChildRunner& children) {
  Menus menus;
  ProgramActions actions(settings, display, ports, menus, children);
  return RunMenuMode(MenuModeWorld{settings, display, ports, menus, actions});
}

}  // namespace velda
