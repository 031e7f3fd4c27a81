#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "screen/keys.h"

namespace velda {
namespace {

using Clock = KeyDecoder::Clock;
using std::chrono::milliseconds;
using Codes = std::vector<int>;

const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1);
constexpr Clock::duration kTick{1};  // the clock's smallest step

// 0 then the scan code.
Codes Ext(int scan) { return {0, scan}; }
Codes Chars(std::string_view text) {
  Codes codes;
  for (char c : text) codes.push_back(static_cast<std::uint8_t>(c));
  return codes;
}
Codes operator+(Codes a, const Codes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Codes Drain(KeyDecoder& decoder) {
  Codes codes;
  while (decoder.HasKey()) codes.push_back(decoder.NextKey());
  return codes;
}

// As the hex editor's page reads: each key by NextCommandKey, an extended key's scan code by
// NextKey.
Codes DrainCommands(KeyDecoder& decoder) {
  Codes codes;
  while (decoder.HasKey()) {
    codes.push_back(decoder.NextCommandKey());
    if (codes.back() == 0) codes.push_back(decoder.NextKey());
  }
  return codes;
}

void FeedAll(KeyDecoder& decoder, std::string_view bytes, Clock::time_point at) {
  for (char c : bytes) decoder.Feed(static_cast<std::uint8_t>(c), at);
}

// The bytes as they came in one read, then the delay passing.
Codes Decode(std::string_view bytes) {
  KeyDecoder decoder;
  FeedAll(decoder, bytes, kStart);
  decoder.Tick(kStart + std::chrono::seconds(1));
  return Drain(decoder);
}

// "ESC [1;5H" for "\x1b[1;5H", other unprintable bytes in hex.
std::string Readable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == 0x1B) {
      out += "ESC ";
    } else if (b < 0x20 || b >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

struct Case {
  std::string_view bytes;
  Codes codes;
};

void ExpectDecoded(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(Decode(c.bytes), c.codes) << "bytes: " << Readable(c.bytes);
}

TEST(KeyDecoder, OrdinaryKeysAreTheirCharacters) {
  ExpectDecoded({
      {"a", {'a'}},
      {"K~ 0", Chars("K~ 0")},
      {"\r", {kEnter}},
      {"\n", {kEnter}},
      {"\r\n", {kEnter}},  // one Enter from a terminal that sends both
      {"\r\r", {kEnter, kEnter}},
      {"\n\n", {kEnter, kEnter}},
      {"\n\r", {kEnter, kEnter}},
      {"\x7f", {kBackspace}},
      {"\b", {kBackspace}},
      {"\x1b", {kEsc}},
      {"\x1b\x1b", {kEsc, kEsc}},
      // Raw mode: the signal keys are keys.
      {"\x03", {3}},
      {"\x1a", {26}},
      {"\x1c", {28}},
      {"\t", {kTab}},
      // NUL would read as an extended key's lead and swallow the next key as its scan code.
      {std::string_view("\0a", 2), {'a'}},
  });
}

TEST(KeyDecoder, ExtendedKeysInEveryTerminalsForm) {
  ExpectDecoded({
      {"\x1b[A", Ext(kUp)}, {"\x1bOA", Ext(kUp)}, {"\x1b[B", Ext(kDown)}, {"\x1bOB", Ext(kDown)},
      {"\x1b[C", Ext(kRight)}, {"\x1bOC", Ext(kRight)}, {"\x1b[D", Ext(kLeft)},
      {"\x1bOD", Ext(kLeft)}, {"\x1b[1~", Ext(kHome)}, {"\x1b[7~", Ext(kHome)},
      {"\x1b[H", Ext(kHome)}, {"\x1bOH", Ext(kHome)}, {"\x1b[4~", Ext(kEnd)},
      {"\x1b[8~", Ext(kEnd)}, {"\x1b[F", Ext(kEnd)}, {"\x1bOF", Ext(kEnd)}, {"\x1b[5~", Ext(kPgUp)},
      {"\x1b[6~", Ext(kPgDn)}, {"\x1b[2~", Ext(kInsert)}, {"\x1b[3~", Ext(kDelete)},
      // Ctrl+Home and Ctrl+End: xterm, rxvt, the "~" form, older xterms.
      {"\x1b[1;5H", Ext(kCtrlHome)}, {"\x1b[7^", Ext(kCtrlHome)}, {"\x1b[1;5~", Ext(kCtrlHome)},
      {"\x1b[5H", Ext(kCtrlHome)}, {"\x1bO5H", Ext(kCtrlHome)}, {"\x1b[1;6H", Ext(kCtrlHome)},
      {"\x1b[7@", Ext(kCtrlHome)}, {"\x1b[1;13H", Ext(kCtrlHome)},
      {"\x1b[1;5F", Ext(kCtrlEnd)}, {"\x1b[8^", Ext(kCtrlEnd)}, {"\x1b[4;5~", Ext(kCtrlEnd)},
      {"\x1b[1;7F", Ext(kCtrlEnd)},
      {"\x1b" "a", Ext(kAltA)}, {"\x1b" "A", Ext(kAltA)},
      // F1 to F10 (and the Linux console's F1 to F5), F11, F12.
      {"\x1bOP", Ext(kF1)}, {"\x1bOQ", Ext(kF1 + 1)}, {"\x1bOR", Ext(kF1 + 2)},
      {"\x1bOS", Ext(kF1 + 3)}, {"\x1b[11~", Ext(kF1)}, {"\x1b[12~", Ext(kF1 + 1)},
      {"\x1b[13~", Ext(kF1 + 2)}, {"\x1b[14~", Ext(kF1 + 3)}, {"\x1b[15~", Ext(kF1 + 4)},
      {"\x1b[17~", Ext(kF1 + 5)}, {"\x1b[18~", Ext(kF1 + 6)}, {"\x1b[19~", Ext(kF1 + 7)},
      {"\x1b[20~", Ext(kF1 + 8)}, {"\x1b[21~", Ext(kF1 + 9)}, {"\x1b[[A", Ext(kF1)},
      {"\x1b[[B", Ext(kF1 + 1)}, {"\x1b[[C", Ext(kF1 + 2)}, {"\x1b[[D", Ext(kF1 + 3)},
      {"\x1b[[E", Ext(kF1 + 4)}, {"\x1b[23~", Ext(kF11)}, {"\x1b[24~", Ext(kF12)},
      // Keys in a row: each sequence ends where it should.
      {"\x1b[A\x1b[1;5Hx\x1bOP", Ext(kUp) + Ext(kCtrlHome) + Chars("x") + Ext(kF1)},
  });
}

// Other modifiers give the plain key, as a PC gives the plain code of a shifted grey key.
TEST(KeyDecoder, ModifiersOtherThanCtrlOnHomeAndEndAreDropped) {
  ExpectDecoded({
      {"\x1b[1;2A", Ext(kUp)}, {"\x1b[1;3B", Ext(kDown)}, {"\x1b[1;5C", Ext(kRight)},
      {"\x1b[1;9D", Ext(kLeft)}, {"\x1b[1;2H", Ext(kHome)}, {"\x1b[1;10H", Ext(kHome)},
      {"\x1b[1;3F", Ext(kEnd)},
      {"\x1b[5;5~", Ext(kPgUp)}, {"\x1b[6;2~", Ext(kPgDn)}, {"\x1b[1;2P", Ext(kF1)},
      {"\x1bO2S", Ext(kF1 + 3)}, {"\x1b[15;5~", Ext(kF1 + 4)}, {"\x1b[21;2~", Ext(kF1 + 9)},
      {"\x1b[a", Ext(kUp)}, {"\x1b[d", Ext(kLeft)}, {"\x1bOa", Ext(kUp)},
      {"\x1bOc", Ext(kRight)}, {"\x1b[7$", Ext(kHome)}, {"\x1b[6^", Ext(kPgDn)},
  });
}

TEST(KeyDecoder, ApplicationKeypadGivesItsCharacters) {
  ExpectDecoded({
      {"\x1bOM", {kEnter}},
      {"\x1bOp\x1bOy\x1bOk\x1bOm\x1bOn\x1bOj\x1bOo\x1bOX", Chars("09+-.*/=")},
  });
}

TEST(KeyDecoder, Utf8CharactersOfCodePage437GiveTheirCode) {
  ExpectDecoded({
      {"\xC3\xA9", {0x82}},          // é
      {"\xC3\xBC", {0x81}},          // ü
      {"\xC3\x9F", {0xE1}},          // ß
      {"\xE2\x95\x94", {0xC9}},      // ╔
      {"a\xC3\xA9z", {'a', 0x82, 'z'}},
      {"\xE2\x82\xAC", {}},          // € has no code
      {"\xF0\x9F\x98\x80", {}},      // nor an emoji
      {"\xE2\x98\xBA", {}},          // ☺ is the glyph of code 1, not a key to type
      {"\xFF", {}},
      {"\xA9", {}},                  // a continuation byte alone
      {"\xC0\x80", {}},              // an overlong NUL
      {"\xC3" "a", {'a'}},           // cut short
      {"\xE2\x95\x1b[A", Ext(kUp)},
  });
}

// Alt-A in each form a terminal sends it: tmux, screen, VTE and konsole as ESC a (ESC A with
// Shift); xterm by default as the letter with its eighth bit set, which in a locale that is not
// UTF-8 is the byte E1 (C1), and in a UTF-8 locale U+00E1 "á" (U+00C1 "Á"). "á" is also the key
// á itself: the hex editor's page, where no such character has a use, reads keys as commands
// and gets Alt-A; a line input reads them as text and gets "á" (A0 in code page 437).
TEST(KeyDecoder, AltAInEveryTerminalsFormAsACommandAndAsText) {
  const struct {
    std::string_view bytes;
    Codes command, text;
  } cases[] = {
      {"\x1b" "a", Ext(kAltA), Ext(kAltA)},
      {"\x1b" "A", Ext(kAltA), Ext(kAltA)},
      {"\xE1", Ext(kAltA), Ext(kAltA)},  // a lone E1 is no UTF-8
      {"\xC1", Ext(kAltA), Ext(kAltA)},
      {"\xC3\xA1", Ext(kAltA), {0xA0}},
      {"\xC3\x81", Ext(kAltA), Ext(kAltA)},  // "Á" is no character of code page 437
      // E1 is also the lead of a UTF-8 character: the byte after it, or the delay, tells.
      {"\xE1" "1", Ext(kAltA) + Chars("1"), Ext(kAltA) + Chars("1")},
      {"\xE1\x1b[A", Ext(kAltA) + Ext(kUp), Ext(kAltA) + Ext(kUp)},
      {"\xE1\xC3\xA1", Ext(kAltA) + Ext(kAltA), Ext(kAltA) + Codes{0xA0}},
      {"\xE1\x88\xB4x", Chars("x"), Chars("x")},  // U+1234
      {"\xE1\x88x", Chars("x"), Chars("x")},       // a character cut short
      {"\xC3\xA1" "5a", Ext(kAltA) + Chars("5a"), Codes{0xA0} + Chars("5a")},
      {"\x1b\xC3\xA1", {}, {}},  // Alt with "á"
      {"\x1b\xE1", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Readable(c.bytes));
    KeyDecoder commands, text;
    FeedAll(commands, c.bytes, kStart);
    FeedAll(text, c.bytes, kStart);
    commands.Tick(kStart + KeyDecoder::kEscDelay);
    text.Tick(kStart + KeyDecoder::kEscDelay);
    EXPECT_EQ(DrainCommands(commands), c.command) << "read as commands";
    EXPECT_EQ(Drain(text), c.text) << "read as text";
  }
}

// The read that takes "á" decides what it is, not the time it came: keys typed ahead of the
// editor's Alt-A (the address, a byte) are read by the box as text.
TEST(KeyDecoder, AcuteIsWhatTheReadThatTakesItAsksFor) {
  KeyDecoder decoder;
  FeedAll(decoder, "\xC3\xA1\xC3\xA1" "1", kStart);
  EXPECT_EQ(decoder.NextCommandKey(), 0);
  EXPECT_EQ(decoder.NextKey(), kAltA);
  EXPECT_EQ(decoder.NextKey(), 0xA0);
  EXPECT_EQ(decoder.NextCommandKey(), '1');
  EXPECT_FALSE(decoder.HasKey());

  // A lone E1 waits for its delay as a lone ESC does.
  KeyDecoder lone;
  lone.Feed(0xE1, kStart);
  EXPECT_EQ(lone.Deadline(), kStart + KeyDecoder::kEscDelay);
  lone.Tick(kStart + KeyDecoder::kEscDelay - kTick);
  EXPECT_FALSE(lone.HasKey());
  lone.Tick(kStart + KeyDecoder::kEscDelay);
  EXPECT_EQ(Drain(lone), Ext(kAltA));
}

// Nothing of a sequence the table lacks is ever typed, and the key after it is not lost.
TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  ExpectDecoded({
      {"\x1b[99~x", {'x'}},
      {"\x1b[1;5Zx", {'x'}},
      {"\x1b[Zx", {'x'}},
      {"\x1b[?1;2cx", {'x'}},       // a device-attributes answer
      {"\x1b[Ix\x1b[O", {'x'}},     // focus in and out
      {"\x1b[E", {}},               // keypad 5
      {"\x1b[1:5H", {}},            // sub-parameters
      {"\x1b[<0;12;5M", {}},        // a mouse report
      {"\x1b[1;2;3H", {}},
      {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15A", {}},
      {"\x1b[0000000000000000000001H", {}},  // too long for any key, however it begins
      {"\x1b[1;5^", {}},
      {"\x1bOZx", {'x'}},
      {"\x1bO1;2P", {}},
      {"\x1b[[Zx", {'x'}},
      {"\x1bx", {}},
      {"\x1b" "1", {}},
      {"\x1b\r", {}},
      {"\x1b\x7f", {}},
      {"\x1b\xC3\xA9x", {'x'}},    // Alt+é
      {"\x1b[", {}},               // cut off by the delay
      {"\x1b[1;5", {}},
      {"\x1bO", {}},
  });
}

// A byte no sequence holds ends the one begun: it is dropped and the byte is a key of its own.
TEST(KeyDecoder, ControlByteCutsASequenceShort) {
  ExpectDecoded({
      {"\x1b[\x03", {3}},
      {"\x1b[1;\r", {kEnter}},
      {"\x1b[1\x1b[A", Ext(kUp)},
      {"\x1bO\x1bOP", Ext(kF1)},
      {"\x1b[[\x7f", {kBackspace}},
      {"\x1b[\xC3\xA9", {0x82}},
  });
}

TEST(KeyDecoder, LoneEscIsAKeyOnceItsDelayHasPassed) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Feed(0x1B, kStart);
  ASSERT_EQ(decoder.Deadline(), kStart + KeyDecoder::kEscDelay);
  decoder.Tick(kStart + KeyDecoder::kEscDelay - kTick);
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_EQ(decoder.NextKey(), -1);
  decoder.Tick(kStart + KeyDecoder::kEscDelay);
  EXPECT_EQ(Drain(decoder), Codes{kEsc});
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Tick(kStart + std::chrono::seconds(5));
  EXPECT_FALSE(decoder.HasKey());
}

// The next byte settles the ESC by its own time, with no Tick between: within the delay it is
// part of the sequence, at the delay a key of its own.
TEST(KeyDecoder, ByteAfterEscIsJudgedByItsOwnTime) {
  KeyDecoder within;
  within.Feed(0x1B, kStart);
  within.Feed('a', kStart + KeyDecoder::kEscDelay - kTick);
  EXPECT_EQ(Drain(within), Ext(kAltA));

  KeyDecoder after;
  after.Feed(0x1B, kStart);
  after.Feed('a', kStart + KeyDecoder::kEscDelay);
  EXPECT_EQ(Drain(after), (Codes{kEsc, 'a'}));
}

// A sequence split over several reads, each piece within the delay of the last though the
// whole takes longer, is still one key; the Ticks between find nothing to give.
TEST(KeyDecoder, SequenceSplitAcrossReadsWithinTheDelay) {
  KeyDecoder decoder;
  const std::string_view bytes = "\x1b[1;5H";
  const auto step = KeyDecoder::kEscDelay - kTick;
  Clock::time_point at = kStart;
  for (char c : bytes.substr(0, bytes.size() - 1)) {
    decoder.Feed(static_cast<std::uint8_t>(c), at);
    at += step;
    decoder.Tick(at);
    EXPECT_FALSE(decoder.HasKey()) << "after " << Readable(std::string_view(&c, 1));
  }
  decoder.Feed('H', at);
  EXPECT_EQ(Drain(decoder), Ext(kCtrlHome));
  EXPECT_FALSE(decoder.Deadline().has_value());

  KeyDecoder up;
  up.Feed(0x1B, kStart);
  up.Feed('[', kStart + milliseconds(30));
  up.Tick(kStart + milliseconds(60));
  EXPECT_FALSE(up.HasKey());
  up.Feed('A', kStart + milliseconds(60));
  EXPECT_EQ(Drain(up), Ext(kUp));
}

// What comes after the delay is a new key press, not the rest of the sequence.
TEST(KeyDecoder, SequenceCutOffByTheDelayIsDroppedAndLaterBytesAreKeys) {
  KeyDecoder decoder;
  FeedAll(decoder, "\x1b[1", kStart);
  decoder.Tick(kStart + KeyDecoder::kEscDelay);
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Feed('~', kStart + KeyDecoder::kEscDelay);
  EXPECT_EQ(Drain(decoder), Codes{'~'});
}

TEST(KeyDecoder, UnfinishedCharacterHasADeadlineAndIsDroppedAtIt) {
  KeyDecoder decoder;
  decoder.Feed(0xC3, kStart);
  EXPECT_EQ(decoder.Deadline(), kStart + KeyDecoder::kEscDelay);
  decoder.Tick(kStart + KeyDecoder::kEscDelay);
  decoder.Feed(0xA9, kStart + KeyDecoder::kEscDelay);
  EXPECT_FALSE(decoder.HasKey());
}

// The LF of a CR LF pair comes with the CR; a Ctrl-J typed later is an Enter of its own.
TEST(KeyDecoder, LineFeedPairsWithCarriageReturnOnlyWhenTheyComeTogether) {
  KeyDecoder together;
  together.Feed('\r', kStart);
  together.Feed('\n', kStart + milliseconds(1));
  EXPECT_EQ(Drain(together), Codes{kEnter});

  KeyDecoder apart;
  apart.Feed('\r', kStart);
  apart.Feed('\n', kStart + KeyDecoder::kEscDelay);
  EXPECT_EQ(Drain(apart), (Codes{kEnter, kEnter}));

  KeyDecoder between;
  FeedAll(between, "\rx\n", kStart);
  EXPECT_EQ(Drain(between), (Codes{kEnter, 'x', kEnter}));
}

}  // namespace
}  // namespace velda
