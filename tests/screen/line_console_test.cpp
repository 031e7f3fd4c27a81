#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "screen/colours.h"
#include "screen/keys.h"
#include "screen/line_console.h"
#include "core/runtime_failure.h"
#include "screen/text_screen.h"

namespace velda {
namespace {

// A stream in memory. Its text as seen by a reader only changes when the stream is flushed,
// so Visible() shows what the console itself has flushed.
class MemoryFile {
 public:
  MemoryFile() : file_(open_memstream(&data_, &size_)) {}
  ~MemoryFile() {
    std::fclose(file_);
    std::free(data_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  std::FILE* file() const { return file_; }
  std::string Visible() const { return data_ ? std::string(data_, size_) : std::string(); }
  std::string All() {
    std::fflush(file_);
    return Visible();
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

std::FILE* InputOf(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return f;
}

// Output is declared first so that the console, which writes at its end, goes before it.
struct Rig {
  explicit Rig(LineConsole::Output output, const std::string& input = "")
      : in(InputOf(input)), console(out.file(), output, in), screen(console) {}
  explicit Rig(bool terminal, const std::string& input = "")
      : Rig(terminal ? LineConsole::Output::Terminal : LineConsole::Output::Stream, input) {}
  ~Rig() { std::fclose(in); }
  std::string All() { return out.All(); }

  MemoryFile out;
  std::FILE* in;
  LineConsole console;
  TextScreen screen;
};

bool HasControlSequences(const std::string& s) {
  return s.find('\x1b') != std::string::npos || s.find('\a') != std::string::npos ||
         s.find('\r') != std::string::npos;
}

// A run of writes on a console of its own and what the stream then holds: `shown` before the
// test flushes it, so only what the console flushed itself, and `all` after. A case says one or
// both; a terminal's case also says them for a plain terminal (TERM=dumb, NO_COLOR).
struct OutputCase {
  const char* name;
  void (*write)(Rig&);
  std::optional<std::string> shown = {};
  std::optional<std::string> all = {};
  std::optional<std::string> plainShown = {};
  std::optional<std::string> plainAll = {};
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const testing::TestParamInfo<OutputCase>& info) { return info.param.name; }

void ExpectOutput(LineConsole::Output output, void (*write)(Rig&),
                  const std::optional<std::string>& shown,
                  const std::optional<std::string>& all) {
  Rig rig(output);
  write(rig);
  if (shown) {
    EXPECT_EQ(rig.out.Visible(), *shown);
  }
  if (all) {
    EXPECT_EQ(rig.All(), *all);
  }
}

// ---- not a terminal: the final text of each line ----

TEST(LineConsolePiped, RewrittenProgressLineGoesOutOnceAsItsFinalText) {
  Rig rig(false);
  rig.screen.SetTextAttr(0x87);
  rig.screen.Write(" Loading...");
  rig.screen.GotoXY(1, 1);
  rig.screen.SetTextAttr(0x07);
  rig.screen.Write(" Loading...  complete       ");
  EXPECT_EQ(rig.All(), "");  // not finished yet: it may still change
  rig.screen.WriteLn();
  EXPECT_EQ(rig.out.Visible(), " Loading...  complete       \n");
}

TEST(LineConsolePiped, LoadSequenceWithBellAndFlushGivesPlainLines) {
  Rig rig(false);
  rig.screen.WriteLn("banner");
  rig.screen.SetTextAttr(rig.screen.TextAttr() | 0x80);
  rig.screen.Write("\n\r Loading...");
  const int x = rig.screen.WhereX() - 11, y = rig.screen.WhereY();
  rig.console.Flush();  // what a long load does to show its progress
  rig.screen.SetTextAttr(rig.screen.TextAttr() & 0x7F);
  rig.screen.GotoXY(x, y);
  rig.screen.Write(" Loading...");
  rig.screen.Write('\a');
  rig.screen.Write("  Complete");
  rig.screen.WriteLn();
  rig.screen.WriteLn();
  const std::string out = rig.All();
  EXPECT_EQ(out, "banner\n\n Loading...  Complete\n\n");
  EXPECT_FALSE(HasControlSequences(out));
}

const OutputCase kNotATerminal[] = {
    {.name = "BoxCharactersGoOutAsUtf8",
     .write = [](Rig& rig) {
       rig.screen.WriteLn("\xC9\xCD\xCD\xBB");
       rig.screen.WriteLn("\xBA  \xBA");
       rig.screen.WriteLn(std::string_view("\x00\x1b\x07", 3));  // NUL, ESC glyph; 7 rings
     },
     .all = "╔══╗\n║  ║\n ←\n"},
    {.name = "GapsBecomeSpacesAndWrittenTrailingSpacesStay",
     .write = [](Rig& rig) {
       rig.screen.GotoXY(3, 1);
       rig.screen.WriteLn("ab  ");
       rig.screen.GotoXY(5, 2);
       rig.screen.Write("\n");  // nothing written on the line: an empty line
       rig.screen.WriteLn();
     },
     .all = "  ab  \n\n\n"},
    {.name = "ClearedCellsDoNotCountAsWritten",
     .write = [](Rig& rig) {
       rig.screen.Write("abcdef");
       rig.screen.GotoXY(3, 1);
       rig.screen.ClrEol();
       rig.screen.WriteLn();
       rig.screen.Write("xyz");
       rig.screen.ClrScr();
       rig.screen.Write("q");
       rig.console.Restore();
     },
     .all = "ab\nq\n"},
    {.name = "RowsFollowTheCursorAndNeverGoBack",
     .write = [](Rig& rig) {
       rig.screen.Write("a");
       rig.screen.GotoXY(1, 4);
       rig.screen.Write("bb");
       rig.screen.GotoXY(1, 2);  // an earlier row is the current one
       rig.screen.Write("c");
       rig.console.Restore();
     },
     .all = "a\n\n\ncb\n"},
    {.name = "ScrollAtTheBottomEndsTheLineAndLineFeedKeepsTheColumn",
     .write = [](Rig& rig) {
       rig.screen.Window(1, 1, 80, 2);
       rig.screen.Write("x\ny\nz");
       rig.console.Restore();
     },
     .all = "x\n y\n  z\n"},
};

class NotATerminal : public testing::TestWithParam<OutputCase> {};

TEST_P(NotATerminal, Output) {
  ExpectOutput(LineConsole::Output::Stream, GetParam().write, GetParam().shown, GetParam().all);
}

INSTANTIATE_TEST_SUITE_P(LineConsole, NotATerminal, testing::ValuesIn(kNotATerminal), CaseName);

struct WrapCase {
  const char* name;
  Rect window;  // as given to Window: columns 1..80, rows 1..25
  std::string text;
  std::string out;
};

// A stream has no right edge: a line that the screen wraps is still one line, so a long message
// or a command in it can be read and copied whole.
TEST(LineConsolePiped, TextAcrossTheRightEdgeStaysOneLine) {
  const std::string a100(100, 'a'), a200(200, 'a'), dashes(80, '-');
  const WrapCase cases[] = {
      {"one wrap", {1, 1, 80, 25}, a100 + "\r\nb", a100 + "\nb\n"},
      {"two wraps", {1, 1, 80, 25}, a200, a200 + "\n"},
      {"exactly the width, then a line end", {1, 1, 80, 25}, dashes + "\r\nnext",
       dashes + "\nnext\n"},
      {"exactly the width, then text", {1, 1, 80, 25}, dashes + "next", dashes + "next\n"},
      {"the wrap scrolls at the bottom", {1, 1, 80, 2}, "x\r\n" + a100 + "\r\ny",
       "x\n" + a100 + "\ny\n"},
      // A window narrower than the screen is a box: its rows stay rows.
      {"narrow window", {1, 1, 10, 25}, "abcdefghijkl", "abcdefghij\nkl\n"},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(false);
    rig.screen.Window(c.window.left, c.window.top, c.window.right, c.window.bottom);
    rig.screen.Write(c.text);
    rig.console.Restore();
    EXPECT_EQ(rig.All(), c.out);
  }
}

TEST(LineConsolePiped, AWrappedLineEndsAtTheNextRowChange) {
  Rig rig(false);
  rig.screen.Write(std::string(80, '-'));  // the cursor is on the next row now, at its start
  rig.screen.GotoXY(1, 4);
  rig.screen.Write("z");
  rig.console.Restore();
  // Rows 1 and 2 are one line; row 3 is empty.
  EXPECT_EQ(rig.All(), std::string(80, '-') + "\n\nz\n");

  Rig ended(false);
  ended.screen.Write(std::string(80, '-'));
  ended.console.Restore();
  EXPECT_EQ(ended.All(), std::string(80, '-') + "\n");
}

TEST(LineConsolePiped, RestoreEndsAPendingLineOnceAndNothingElse) {
  Rig rig(false);
  rig.console.Restore();
  EXPECT_EQ(rig.All(), "");
  rig.screen.Write("abc");
  rig.console.Flush();
  EXPECT_EQ(rig.All(), "");
  rig.console.Restore();
  rig.console.Restore();
  EXPECT_EQ(rig.out.Visible(), "abc\n");
  rig.screen.Write("d");  // the console stays usable: a new line, at the cursor's column
  rig.console.Restore();
  EXPECT_EQ(rig.out.Visible(), "abc\n   d\n");
}

TEST(LineConsolePiped, DestructionEndsThePendingLine) {
  MemoryFile out;
  {
    LineConsole console(out.file(), false);
    TextScreen screen(console);
    screen.Write("tail");
  }
  EXPECT_EQ(out.All(), "tail\n");
}

TEST(LineConsole, ReadKeyGivesOneByteAndEscAtTheEnd) {
  Rig rig(false, "q\xE1");
  EXPECT_EQ(rig.screen.ReadKey(), 'q');
  EXPECT_EQ(rig.screen.ReadKey(), 0xE1);
  EXPECT_EQ(rig.screen.ReadKey(), kEsc);
  EXPECT_EQ(rig.screen.ReadKey(), kEsc);
}

TEST(LineConsole, ReadKeyShowsWhatIsWrittenFirst) {
  Rig rig(true, "y");
  rig.screen.Write("Sure? ");
  EXPECT_EQ(rig.screen.ReadKey(), 'y');
  EXPECT_EQ(rig.out.Visible(), "Sure? ");
}

TEST(LineConsole, OutputFailureIsARuntimeFailureOnce) {
  std::FILE* in = std::fopen("/dev/null", "r");
  ASSERT_NE(in, nullptr);
  {
    // Writing to a stream opened for reading fails at the first flush.
    LineConsole console(in, true, in);
    TextScreen screen(console);
    try {
      screen.Write("abc");
      screen.Write('\a');
      ADD_FAILURE() << "no failure reported";
    } catch (const RuntimeFailure& failure) {
      EXPECT_EQ(failure.code(), 101);
    }
    EXPECT_NO_THROW(screen.WriteLn("more"));
    EXPECT_NO_THROW(console.Restore());
  }
  std::fclose(in);
}

// ---- on a terminal: text at the cursor, SGR, BEL, CR plus cursor-forward; on a plain one no
// escape sequence: CR, then the line's text again up to the cursor ----

const OutputCase kOnATerminal[] = {
    {.name = "BlinkingProgressRewrittenInPlaceThenBell",
     .write = [](Rig& rig) {
       rig.screen.SetTextAttr(0x87);
       rig.screen.Write(" Loading...");
       rig.screen.GotoXY(1, 1);
       rig.screen.SetTextAttr(0x07);
       rig.screen.Write(" Loading...");
       rig.screen.Write('\a');
     },
     // The bell pushes everything out without anyone flushing the stream.
     .shown = "\x1b[0;5m Loading...\r\x1b[0m Loading...\a",
     .plainShown = " Loading...\r Loading...\a"},
    {.name = "FlushShowsTheOpenLine",
     .write = [](Rig& rig) {
       rig.screen.SetTextAttr(0x87);
       rig.screen.Write(" Loading...");
       rig.console.Flush();
     },
     .shown = "\x1b[0;5m Loading...",
     .plainShown = " Loading..."},
    {.name = "SgrOnlyWhenTheAttributeChanges",
     .write = [](Rig& rig) {
       rig.screen.SetTextAttr(0x1E);
       rig.screen.Write("a");
       rig.screen.Write("b");
       rig.screen.HighVideo();  // already bright: same attribute
       rig.screen.Write("c");
       rig.screen.TextColor(kLightGrey);
       rig.screen.TextBackground(kBlack);
       rig.screen.Write("d");
     },
     .all = "\x1b[0;93;44mabc\x1b[0md",
     .plainAll = "abcd"},
    {.name = "MovesWithinTheLineAsCarriageReturnAndForward",
     .write = [](Rig& rig) {
       rig.screen.Write("abcdef");
       rig.screen.GotoXY(3, 1);
       rig.screen.Write("X");
       rig.screen.GotoXY(4, 1);  // already there: nothing to send
       rig.screen.GotoXY(6, 1);
       rig.screen.Write("Z");
       rig.screen.GotoXY(1, 1);
       rig.screen.Write("Y");
       rig.screen.Write("\b\b");
     },
     .all = "abcdef\r\x1b[2CX\r\x1b[5CZ\rY\r",
     .plainAll = "abcdef\rabXdeZ\rY\r"},
    {.name = "LineFeedKeepsTheColumn",
     .write = [](Rig& rig) { rig.screen.Write("ab\ncd"); },
     .all = "ab\r\n\r\x1b[2Ccd",
     .plainAll = "ab\r\n  cd"},
    {.name = "ScrollAtTheBottomIsALineEnd",
     .write = [](Rig& rig) {
       rig.screen.Window(1, 1, 80, 2);
       rig.screen.Write("x\ny\nz");
     },
     .all = "x\r\n\r\x1b[1Cy\r\n\r\x1b[2Cz",
     .plainAll = "x\r\n y\r\n  z"},
    {.name = "ColoursAreResetBeforeALineEnd",
     .write = [](Rig& rig) {
       rig.screen.SetTextAttr(0x1E);
       rig.screen.WriteLn("a");
       rig.screen.Write("b");
     },
     .shown = "\x1b[0;93;44ma\x1b[0m\r\n",  // line ends are flushed
     .all = "\x1b[0;93;44ma\x1b[0m\r\n\x1b[0;93;44mb",
     .plainShown = "a\r\n",
     .plainAll = "a\r\nb"},
    {.name = "ClearToTheEndOfTheLine",
     .write = [](Rig& rig) {
       rig.screen.Write("abcdef");
       rig.screen.GotoXY(3, 1);
       rig.screen.ClrEol();
     },
     .all = "abcdef\r\x1b[2C\x1b[K",
     .plainAll = "abcdef\rab    \rab"},
    {.name = "ClearOfPartOfTheLineWithBlanksKeepsTheCursor",
     .write = [](Rig& rig) {
       rig.screen.Window(1, 1, 6, 25);
       rig.screen.Write("abcd");
       rig.screen.GotoXY(2, 1);
       rig.screen.TextBackground(kBlue);
       rig.screen.ClrEol();
     },
     .all = "abcd\r\x1b[1C\x1b[0;37;44m     \r\x1b[1C",
     .plainAll = "abcd\ra   \ra"},
    {.name = "GlyphsAsUtf8",
     .write = [](Rig& rig) { rig.screen.Write("\xC9\xCD\xBB\xBA\x1b"); },
     .all = "╔═╗║←",
     .plainAll = "╔═╗║←"},
    {.name = "WrapAtTheRightEdgeIsALineEnd",
     .write = [](Rig& rig) { rig.screen.Write(std::string(80, '-') + "next"); },
     .all = std::string(80, '-') + "\r\nnext",
     .plainAll = std::string(80, '-') + "\r\nnext"},
    {.name = "RestoreAfterAFinishedLineSendsNothingMore",
     .write = [](Rig& rig) {
       rig.screen.WriteLn("done");
       rig.console.Restore();
     },
     .shown = "done\r\n",
     .plainShown = "done\r\n"},
};

class OnATerminal : public testing::TestWithParam<OutputCase> {};

TEST_P(OnATerminal, Output) {
  const OutputCase& c = GetParam();
  ExpectOutput(LineConsole::Output::Terminal, c.write, c.shown, c.all);
  SCOPED_TRACE("plain terminal");
  ExpectOutput(LineConsole::Output::PlainTerminal, c.write, c.plainShown, c.plainAll);
  Rig plain(LineConsole::Output::PlainTerminal);
  c.write(plain);
  EXPECT_EQ(plain.All().find('\x1b'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(LineConsole, OnATerminal, testing::ValuesIn(kOnATerminal), CaseName);

struct SgrCase {
  std::uint8_t attr;
  const char* sgr;
};

TEST(LineConsoleTerminal, AttributesAsSgrInBiosColourOrder) {
  const SgrCase cases[] = {
      {0x07, ""},                     // the terminal's own colours
      {0x87, "\x1b[0;5m"},            // the same, blinking
      {0x01, "\x1b[0;34;40m"},        // blue
      {0x02, "\x1b[0;32;40m"},        // green
      {0x03, "\x1b[0;36;40m"},        // cyan
      {0x04, "\x1b[0;31;40m"},        // red
      {0x06, "\x1b[0;33;40m"},        // brown
      {0x00, "\x1b[0;30;40m"},        // black on black
      {0x08, "\x1b[0;90;40m"},        // dark grey
      {0x0B, "\x1b[0;96;40m"},        // light cyan
      {0x0E, "\x1b[0;93;40m"},        // yellow
      {0x0F, "\x1b[0;97;40m"},        // white
      {0x17, "\x1b[0;37;44m"},        // light grey on blue is not the normal attribute
      {0x1F, "\x1b[0;97;44m"},
      {0x47, "\x1b[0;37;41m"},
      {0x70, "\x1b[0;30;47m"},
      {0x9E, "\x1b[0;93;44;5m"},
  };
  for (const SgrCase& c : cases) {
    Rig rig(true);
    rig.screen.SetTextAttr(c.attr);
    rig.screen.Write("x");
    EXPECT_EQ(rig.All(), std::string(c.sgr) + "x") << "attribute 0x" << std::hex << int(c.attr);
  }
}

TEST(LineConsoleTerminal, RestoreResetsAttributesAndEndsTheLineOnce) {
  Rig rig(true);
  rig.console.Restore();
  EXPECT_EQ(rig.All(), "");
  rig.screen.SetTextAttr(0x87);
  rig.screen.Write("x");
  rig.console.Restore();
  rig.console.Restore();
  EXPECT_EQ(rig.out.Visible(), "\x1b[0;5mx\x1b[0m\r\n");
}

// ---- from a signal handler: straight to the descriptor, past the stream's buffer ----

struct SignalCase {
  const char* name;
  LineConsole::Output output;
  void (*before)(TextScreen&, LineConsole&);
  std::string seen;  // what the descriptor has received after RestoreFromSignal
};

TEST(LineConsoleSignal, ResetsAttributesAndEndsAnOpenLine) {
  const SignalCase cases[] = {
      {"nothing written", LineConsole::Output::Terminal, [](TextScreen&, LineConsole&) {}, "\x1b[0m"},
      {"blinking progress shown", LineConsole::Output::Terminal,
       [](TextScreen& screen, LineConsole& console) {
         screen.SetTextAttr(0x87);
         screen.Write(" Loading...");
         console.Flush();
       },
       "\x1b[0;5m Loading...\x1b[0m\r\n"},
      // What the stream still holds never reaches the terminal; the reset does at once.
      {"text not yet flushed", LineConsole::Output::Terminal,
       [](TextScreen& screen, LineConsole&) {
         screen.SetTextAttr(0x1E);
         screen.Write("x");
       },
       "\x1b[0m\r\n"},
      {"after a line end", LineConsole::Output::Terminal,
       [](TextScreen& screen, LineConsole&) {
         screen.SetTextAttr(0x87);
         screen.WriteLn("done");
       },
       "\x1b[0;5mdone\x1b[0m\r\n\x1b[0m"},
      {"a line cleared again", LineConsole::Output::Terminal,
       [](TextScreen& screen, LineConsole& console) {
         screen.Write("abc");
         screen.GotoXY(1, 1);
         screen.ClrEol();
         console.Flush();
       },
       "abc\r\x1b[K\x1b[0m"},
      {"plain terminal, nothing written", LineConsole::Output::PlainTerminal,
       [](TextScreen&, LineConsole&) {}, ""},
      {"plain terminal, a line open", LineConsole::Output::PlainTerminal,
       [](TextScreen& screen, LineConsole& console) {
         screen.SetTextAttr(0x87);
         screen.Write(" Loading...");
         console.Flush();
       },
       " Loading...\r\n"},
      {"not a terminal", LineConsole::Output::Stream,
       [](TextScreen& screen, LineConsole& console) {
         screen.WriteLn("done");
         screen.Write("open");
         console.Flush();
       },
       "done\n"},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    std::FILE* out = fdopen(fds[1], "w");
    ASSERT_NE(out, nullptr);
    setvbuf(out, nullptr, _IOFBF, 4096);
    std::string seen;
    {
      LineConsole console(out, c.output);
      TextScreen screen(console);
      c.before(screen, console);
      console.RestoreFromSignal();
      char buffer[256];
      for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(seen, c.seen);
    std::fclose(out);
    close(fds[0]);
  }
}

}  // namespace
}  // namespace velda
