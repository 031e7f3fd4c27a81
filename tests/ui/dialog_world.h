#pragma once
// What the File menu's dialogs work on: the full screen with scripted keys and no renderer, the
// simulated emulator, and a claim that always succeeds and can look at the screen while the
// operation runs (before the dialog clears its fields again).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/settings.h"
#include "ports/simulated_port.h"
#include "screen/full_screen_console.h"
#include "ui/claim_port.h"
#include "widgets/display.h"
#include "support/scripted_keys.h"

namespace velda::test {

class DialogTest : public testing::Test {
 protected:
  DialogTest() {
    DetectVideo(display);
    // A desktop of dots, so every cell the dialog leaves behind shows.
    video.Cells().fill(0x1F00 | '.');
    text.Window(2, 5, 80, 24);  // the File menu's
    text.SetTextAttr(0x1F);
  }

  ClaimPort Claim() {
    return [this](const PortOperation& operation) {
      operation(link);
      ++claims;
      if (afterOperation) afterOperation();
      return true;
    };
  }

  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kEmulatorSize, 0xFF);
  SimulatedPort device{memory.data()};
  Link link{&device};
  Settings settings;
  int claims = 0;
  std::function<void()> afterOperation;

  VideoMemory video;
  ScriptedKeys keys;
  FullScreenConsole console{video, keys};
  TextScreen text{console};
  Display display{video, text};
};

}  // namespace velda::test
