#include <gtest/gtest.h>

#include <functional>

#include "widgets/cursor.h"
#include "widgets/display_world.h"

namespace velda {
namespace {

using CursorTest = test::DisplayTest;

// Each operation sets the BIOS cursor type of the text output, which the console shows as a
// look, and GetCursorShape reads back what was set.
TEST_F(CursorTest, OperationsSetTheCursorTypeAndGetCursorShapeReadsItBack) {
  struct Case {
    const char* name;
    std::function<void(Display&)> apply;
    int start, end;
    CursorLook look;
  };
  const Case cases[] = {
      {"HideCursor", HideCursor, 1, 0, CursorLook::Hidden},
      {"ShowCursor", ShowCursor, 6, 7, CursorLook::Normal},
      {"the editor's block", [](Display& d) { SetCursorShape(d, {1, 12}); }, 1, 12,
       CursorLook::Block},
      {"a start past the end", [](Display& d) { SetCursorShape(d, {7, 6}); }, 7, 6,
       CursorLook::Hidden},
      {"the normal shape", [](Display& d) { SetCursorShape(d, {6, 7}); }, 6, 7,
       CursorLook::Normal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // From a shape unlike the expected one, so that a call doing nothing shows.
    text.SetCursorType(0, 13);
    c.apply(display);
    EXPECT_EQ(text.CursorStart(), c.start);
    EXPECT_EQ(text.CursorEnd(), c.end);
    EXPECT_EQ(console.Look(), c.look);
    const CursorShape shape = GetCursorShape(display);
    EXPECT_EQ(shape.StartLine, c.start);
    EXPECT_EQ(shape.EndLine, c.end);
  }
}

// Menu mode keeps the shape found at its start; the editor puts it back after a block cursor.
TEST_F(CursorTest, AShapeReadAtStartComesBackAfterOthers) {
  const CursorShape atStart = GetCursorShape(display);
  EXPECT_EQ(atStart.StartLine, 6);
  EXPECT_EQ(atStart.EndLine, 7);
  text.SetCursorType(2, 5);
  const CursorShape saved = GetCursorShape(display);
  HideCursor(display);
  SetCursorShape(display, {1, 12});
  SetCursorShape(display, saved);
  EXPECT_EQ(text.CursorStart(), 2);
  EXPECT_EQ(text.CursorEnd(), 5);
  EXPECT_EQ(console.Look(), CursorLook::Block);
}

}  // namespace
}  // namespace velda
