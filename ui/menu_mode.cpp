#include "ui/menu_mode.h"

#include "screen/colours.h"
#include "ui/port_claims.h"
#include "widgets/areas.h"
#include "widgets/cursor.h"
#include "widgets/key_hints.h"
#include "widgets/menu.h"

namespace velda {
namespace {

constexpr char kTitleLine[] = "                            EPROM Emulator QZ-VELDA";
constexpr std::uint8_t kTitleAttr = Attribute(kYellow, kBlack);
constexpr std::uint8_t kSetUpAttr = Attribute(kWhite, kBlack);
// The boxes of the pull-downs, in the work window, and the cells saved under each: the box and
// its shadow (SaveArea columns count from 0).
constexpr int kFileLeft = 13, kFileRight = 24;
constexpr int kFileSavedLeft = 13, kFileSavedRight = 29;
constexpr int kOptionsLeft = 47, kOptionsRight = 63;
constexpr int kOptionsSavedLeft = 47, kOptionsSavedRight = 65;
constexpr int kBoxTop = 1, kBoxBottom = 7;
constexpr int kSavedTop = 5, kSavedBottom = 12;

void FullScreenWindow(TextScreen& text) { text.Window(1, 1, 80, 25); }
void WorkWindow(TextScreen& text) { text.Window(2, 5, 80, 24); }
// What the pull-down menus set after each turn: one column narrower than the work window. The
// boxes place themselves by their own columns, so it changes nothing they draw.
void AfterPullDownWindow(TextScreen& text) { text.Window(2, 5, 79, 24); }

std::int16_t MoveOf(std::uint8_t key) {
  if (key == kLeftKey) return kMoveLeft;
  if (key == kRightKey) return kMoveRight;
  return kMoveStay;
}

bool EndsPullDown(std::uint8_t key) {
  return key == kEsc || key == kLeftKey || key == kRightKey;
}

// One run of menu mode: the world and the port claims of every operation.
struct MenuSession {
  const MenuModeWorld& world;
  PortClaims claims;
  std::int16_t MenuMove = kMoveStay;

  void DrawDumpPage(std::int32_t address) {
    claims.Run([&](Link& link) { world.actions.DrawDumpPage(link, address); });
  }
};

void RunFileMenu(MenuSession& session, std::int16_t& move) {
  const MenuModeWorld& world = session.world;
  Display& display = world.display;
  world.settings.RedrawView = false;
  AreaBuffer under{};
  SaveArea(display, kFileSavedLeft, kSavedTop, kFileSavedRight, kSavedBottom, under);
  const HintScope keys(display, KeyHint::PullDown);

  std::uint16_t index = 0;
  std::uint8_t key = 0;
  do {
    PullDown(display, index, key, kFileLeft, kBoxTop, kFileRight, kBoxBottom,
             world.menus.FileMenu, world.menus.FileMenuHelp);
    if (key == kEnter) {
      switch (index) {
        case 1: world.actions.LoadFileDialog(); break;
        case 2: world.actions.SaveFileDialog(); break;
        case 3: world.actions.FillDialog(); break;
        case 4: world.actions.ShellToDos(); break;
        default: key = kEsc; break;  // Exit
      }
    }
    AfterPullDownWindow(display.text);
  } while (!EndsPullDown(key));

  move = MoveOf(key);
  RestoreArea(display, kFileSavedLeft, kSavedTop, kFileSavedRight, kSavedBottom, under);
  display.text.TextBackground(kBlue);
  // A load or a fill wrote emulator memory: the page shows what it holds now.
  if (world.settings.RedrawView) session.DrawDumpPage(world.settings.ViewAddress);
}

void RunOptionsMenu(MenuSession& session, std::int16_t& move) {
  const MenuModeWorld& world = session.world;
  Display& display = world.display;
  AreaBuffer under{};
  SaveArea(display, kOptionsSavedLeft, kSavedTop, kOptionsSavedRight, kSavedBottom, under);
  const HintScope keys(display, KeyHint::PullDown);

  std::uint16_t index = 0;
  std::uint8_t key = 0;
  do {
    PullDown(display, index, key, kOptionsLeft, kBoxTop, kOptionsRight, kBoxBottom,
             world.menus.OptionsMenu, world.menus.OptionsMenuHelp);
    if (key == kEnter) {
      switch (index) {
        case 1: world.actions.NextPort(kOptionsLeft, index); break;
        case 2: world.actions.NextLoadMethod(kOptionsLeft, index); break;
        case 3: world.actions.NextFileType(kOptionsLeft, index); break;
        case 4: world.actions.ToggleVerify(kOptionsLeft, index); break;
        default: key = kEsc; break;  // Exit
      }
      // A new port is named at once: the keys act on it from now on.
      session.claims.ShowStatusLine();
    }
    AfterPullDownWindow(display.text);
  } while (!EndsPullDown(key));

  RestoreArea(display, kOptionsSavedLeft, kSavedTop, kOptionsSavedRight, kSavedBottom, under);
  move = MoveOf(key);
}

void AddMove(Settings& settings, std::int16_t move) {
  settings.MainMenuIndex = static_cast<std::uint16_t>(settings.MainMenuIndex + move);
}

}  // namespace

int RunMenuMode(const MenuModeWorld& world) {
  Settings& settings = world.settings;
  Display& display = world.display;
  TextScreen& text = display.text;
  MenuSession session{world, PortClaims(world.ports, settings, display.video)};
  world.actions.UseClaim(session.claims.Claim());
  // Row 25 gives the keys of the moment: the bar's, and those of each page and dialog while
  // it runs.
  const HintLineInUse hints(display, session.claims);

  settings.SavedTextAttr = text.TextAttr();
  text.SetTextAttr(kSetUpAttr);
  settings.SavedCursorShape = GetCursorShape(display);
  text.ClrScr();
  // The desktop's blue from column 2; column 1 stays black until the bar and frame cover it.
  ShadeArea(display, 1, 3, 79, 24, kBlue);
  session.claims.ShowHint(KeyHint::Bar);
  session.DrawDumpPage(0);
  FullScreenWindow(text);
  session.MenuMove = kMoveStay;

  const std::uint16_t quit = world.menus.MainMenu[0].Pos;
  do {
    session.claims.ShowStatusLine();
    text.SetTextAttr(kTitleAttr);
    text.WriteLn(kTitleLine);
    text.TextBackground(kBlue);
    // Also draws the whole desktop frame again, over a help line a pull-down left on row 24.
    MenuBar(display, settings.MainMenuIndex, 1, 3, 80, 24, world.menus.MainMenu,
            session.MenuMove);
    WorkWindow(text);
    switch (settings.MainMenuIndex) {
      case kHelpTitle:
        world.actions.ShowHelp();
        break;
      case kFileTitle:
        RunFileMenu(session, session.MenuMove);
        AddMove(settings, session.MenuMove);
        break;
      case kEditTitle:
        world.actions.RunHexEditor(session.claims.Claim(), session.MenuMove);
        AddMove(settings, session.MenuMove);
        break;
      case kOptionTitle:
        RunOptionsMenu(session, session.MenuMove);
        AddMove(settings, session.MenuMove);
        break;
      case kQuitTitle:
        session.MenuMove = kMoveQuit;
        break;
    }
    FullScreenWindow(text);
  } while (!(settings.MainMenuIndex == quit && session.MenuMove == kMoveQuit));

  text.SetTextAttr(settings.SavedTextAttr);
  text.ClrScr();
  return 0;
}

}  // namespace velda
