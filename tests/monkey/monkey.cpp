// The monkey: menu mode with the program's own pages and dialogs, over the simulated emulator,
// under seeded random keys, watched at every key it asks for. See README.md beside this file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/runtime_failure.h"
#include "core/settings.h"
#include "ports/port_table.h"
#include "screen/full_screen_console.h"
#include "screen/keys.h"
#include "screen/text_screen.h"
#include "support/records.h"
#include "ui/menu_mode.h"
#include "ui/shell.h"
#include "widgets/display.h"

namespace velda::monkey {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCols = VideoMemory::kCols, kRows = VideoMemory::kRows;
constexpr auto kWatchdog = std::chrono::seconds(20);

// ---- what the run is and where it is -----------------------------------------------------

struct Options {
  std::uint64_t seed = 0;
  bool seeded = false;
  long keys = 20000;
  long seconds = 120;
  std::string log;  // every change of the image, one line each, when set
};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: velda_monkey [--seed N] [--keys N] [--seconds N] [--log FILE]\n"
               "  random keys for menu mode, until N keys or N seconds (20000, 120)\n");
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) Usage();
    const char* value = argv[++i];
    char* end = nullptr;
    if (arg == "--log") {
      options.log = value;
      continue;
    }
    const unsigned long long n = std::strtoull(value, &end, 10);
    if (end == value || *end != '\0') Usage();
    if (arg == "--seed") {
      options.seed = n;
      options.seeded = true;
    } else if (arg == "--keys") {
      options.keys = static_cast<long>(n);
    } else if (arg == "--seconds") {
      options.seconds = static_cast<long>(n);
    } else {
      Usage();
    }
  }
  if (!options.seeded) options.seed = std::random_device{}() ^ static_cast<std::uint64_t>(
                                          Clock::now().time_since_epoch().count());
  return options;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The run's own folders: run/ is the working folder (the files to load, where saves go),
// state/ the XDG state folder with the simulated emulator's image, and a shell script that
// only notes it ran.
struct World {
  fs::path root, run, image, shell;

  explicit World(std::uint64_t seed) {
    std::string pattern = (fs::temp_directory_path() / "velda-monkey-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("velda_monkey: mkdtemp");
      std::exit(2);
    }
    root = pattern;
    run = root / "run";
    fs::create_directories(run / "SUB");
    fs::create_directories(root / "state" / "velda");
    image = root / "state" / "velda" / "lpt1.rom";
    // A device that has been used: every byte tells its address, so a stray write shows.
    std::string bytes(kEmulatorSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>((i ^ (i >> 8) ^ (i >> 16) ^ seed) & 0xFF);
    WriteFile(image, bytes);

    std::string firmware;
    for (int i = 0; i < 300; ++i) firmware += static_cast<char>(i * 7 + 3);
    WriteFile(run / "FW.BIN", firmware);
    WriteFile(run / "SUB" / "X.BIN", "sub folder");
    WriteFile(run / "EMPTY.BIN", "");
    WriteFile(run / "fw.hex", test::Intel(0, 0x0100, {1, 2, 3, 4, 5, 6, 7, 8}) + "\r\n" +
                                  test::Intel(4, 0, {0x00, 0x01}) + "\r\n" +
                                  test::Intel(0, 0xFFF8, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}) +
                                  "\r\n" + test::Intel(1, 0, {}) + "\r\n");
    WriteFile(run / "BAD.HEX", ":10000000FFFF\r\n:0000000AFF\r\nnonsense\r\n");
    WriteFile(run / "FW.S19", test::SRec('0', 0, {'h', 'i'}) + "\n" +
                                  test::SRec('1', 0x2000, {0xAA, 0xBB, 0xCC}) + "\n" +
                                  test::SRec('2', 0x1FFFE, {1, 2, 3, 4}) + "\n" +
                                  test::SRec('9', 0, {}) + "\n");

    shell = root / "shell.sh";
    WriteFile(shell, "#!/bin/sh\necho ran >>" + (root / "shell.log").string() + "\n");
    fs::permissions(shell, fs::perms::owner_all);

    ::setenv("VELDA_SIMULATE", "1", 1);
    ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    ::setenv("SHELL", shell.c_str(), 1);
    fs::current_path(run);
  }
  ~World() {
    std::error_code ec;
    fs::current_path(root.parent_path(), ec);
    fs::remove_all(root, ec);
  }
};

// The shell, run as the program runs it but with no terminal: input from /dev/null, output
// dropped.
class QuietChildren : public ChildRunner {
 public:
  ChildEnd RunChild(const std::vector<std::string>& argv, std::string_view) override {
    ++runs;
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ChildEnd end;
    if (child > 0) ::waitpid(child, &end.status, 0);
    return end;
  }
  int runs = 0;
};

// ---- what the monkey watches ---------------------------------------------------------------

struct Failure : std::exception {
  explicit Failure(std::string reason) : why(std::move(reason)) {}
  const char* what() const noexcept override { return why.c_str(); }
  std::string why;
};
struct KeysSpent : std::exception {};

// The screen's text in rows, the characters as their codes.
std::string RowText(const VideoMemory& video, int row, int from = 0, int to = kCols - 1) {
  std::string text;
  for (int col = from; col <= to; ++col) text += static_cast<char>(video.Char(col, row));
  return text;
}
bool ScreenShows(const VideoMemory& video, std::string_view text) {
  for (int row = 0; row < kRows; ++row)
    if (RowText(video, row).find(text) != std::string::npos) return true;
  return false;
}

// The first address of the dump page shown on rows 7 to 22 (its first row's address field),
// or -1 when none is shown.
long PageShown(const VideoMemory& video) {
  const std::string field = RowText(video, 6, 1, 6);
  const std::size_t first = field.find_first_not_of(' ');
  if (first == std::string::npos) return -1;
  char* end = nullptr;
  const long address = std::strtol(field.c_str() + first, &end, 16);
  return end != field.c_str() + first && *end == '\0' ? address : -1;
}

// Every cell the text output reaches must be on the 80x25 screen.
class CheckedConsole : public Console {
 public:
  explicit CheckedConsole(FullScreenConsole& screen) : screen_(screen) {}
  void PutCell(int col, int row, std::uint8_t ch, std::uint8_t attr) override {
    Check(col, row, "a cell written");
    screen_.PutCell(col, row, ch, attr);
  }
  void ScrollUp(const Rect& r, std::uint8_t attr) override {
    Check(r, "a scrolled window");
    screen_.ScrollUp(r, attr);
  }
  void Fill(const Rect& r, std::uint8_t attr) override {
    Check(r, "a cleared window");
    screen_.Fill(r, attr);
  }
  void SetCursor(int col, int row) override {
    Check(col, row, "the cursor");
    screen_.SetCursor(col, row);
  }
  void SetCursorLook(CursorLook look) override { screen_.SetCursorLook(look); }
  void Select(const SelectionSpan& span) override {
    if (span.row >= 0) {
      Check(span.col, span.row, "a selection");
      Check(span.col + span.width - 1, span.row, "a selection's end");
    }
    screen_.Select(span);
  }
  void Bell() override { screen_.Bell(); }
  int ReadKey() override { return screen_.ReadKey(); }
  void Flush() override { screen_.Flush(); }
  std::uint8_t NormalAttr() const override { return screen_.NormalAttr(); }

 private:
  static void Check(int col, int row, const char* what) {
    if (col < 0 || col >= kCols || row < 0 || row >= kRows)
      throw Failure(std::string(what) + " off the screen at column " + std::to_string(col) +
                    ", row " + std::to_string(row) + " (from 0)");
  }
  static void Check(const Rect& r, const char* what) {
    Check(r.left, r.top, what);
    Check(r.right, r.bottom, what);
    if (r.left > r.right || r.top > r.bottom) throw Failure(std::string(what) + " inside out");
  }
  FullScreenConsole& screen_;
};

// The image as the device keeps it, mapped: what every claim of the run left there.
class ImageView {
 public:
  explicit ImageView(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Failure("cannot open the image " + path.string());
    map_ = static_cast<const std::uint8_t*>(
        ::mmap(nullptr, kEmulatorSize, PROT_READ, MAP_SHARED, fd, 0));
    ::close(fd);
    if (map_ == MAP_FAILED) throw Failure("cannot map the image");
  }
  ~ImageView() { ::munmap(const_cast<std::uint8_t*>(map_), kEmulatorSize); }
  const std::uint8_t* Bytes() const { return map_; }

 private:
  const std::uint8_t* map_ = nullptr;
};

// The keys: UI keys, raw bytes and plausible answers to the dialogs, from one seeded
// generator. Before each key it checks what the last one did.
class MonkeyKeys : public KeySource {
 public:
  MonkeyKeys(const Options& options, const ImageView& image, std::atomic<long>& counter)
      : options_(options), random_(options.seed), image_(image), counter_(counter),
        shadow_(image.Bytes(), image.Bytes() + kEmulatorSize),
        deadline_(Clock::now() + std::chrono::seconds(options.seconds)) {
    if (!options.log.empty()) log_.open(options.log);
  }

  void Watch(FullScreenConsole& console) { console_ = &console; }
  long Keys() const { return keys_; }
  const std::deque<std::string>& Recent() const { return recent_; }
  // How many keys changed the image, by what.
  long loads = 0, fills = 0, edits = 0;
  // How many keys were given to each dialog and the editor.
  long inLoad = 0, inSave = 0, inFill = 0, inEditor = 0;

  int ReadKey() override {
    Check();
    if (keys_ >= options_.keys || Clock::now() >= deadline_) throw KeysSpent();
    if (pending_.empty()) Next();
    const int key = pending_.front();
    pending_.pop_front();
    ++keys_;
    counter_.store(keys_);
    Note("key " + std::to_string(keys_) + ": " + std::to_string(key));
    return key;
  }

  // Before a key: the screen is the full screen, and the image changed only where the last
  // key's Load, Fill or editor key wrote.
  void Check() {
    const VideoMemory& video = console_->Video();
    const int col = console_->CursorCol(), row = console_->CursorRow();
    if (col < 0 || col >= kCols || row < 0 || row >= kRows)
      throw Failure("the cursor is off the screen");
    const std::uint8_t* now = image_.Bytes();
    if (std::memcmp(now, shadow_.data(), kEmulatorSize) != 0) {
      std::vector<std::int32_t> changed;
      for (std::int32_t a = 0; a < kEmulatorSize; ++a)
        if (now[a] != shadow_[static_cast<std::size_t>(a)]) changed.push_back(a);
      Explain(changed);
      std::memcpy(shadow_.data(), now, kEmulatorSize);
    }
    before_ = video;  // the screen the next key is given on
    inLoad += ScreenShows(video, " LOAD FILE ");
    inSave += ScreenShows(video, " SAVE to FILE  ");
    inFill += ScreenShows(video, "    FILL    ");
    inEditor += ScreenShows(video, "Alt-A : Go to address");
  }

 private:
  void Explain(const std::vector<std::int32_t>& changed) {
    const auto byteAt = [&](std::int32_t a) { return image_.Bytes()[a]; };
    char range[64];
    std::snprintf(range, sizeof range, "%zu bytes, %05X to %05X", changed.size(),
                  static_cast<unsigned>(changed.front()), static_cast<unsigned>(changed.back()));
    std::string what;
    if (ScreenShows(before_, " LOAD FILE ")) {
      what = "Load";
      ++loads;
    } else if (ScreenShows(before_, "    FILL    ")) {
      what = "Fill";
      ++fills;
      for (const std::int32_t a : changed)
        if (byteAt(a) != byteAt(changed.front()))
          throw Failure("a Fill wrote more than one value: " + std::string(range));
    } else if (ScreenShows(before_, "Alt-A : Go to address")) {
      what = "editor key";
      ++edits;
      const long page = PageShown(before_);
      if (changed.size() != 1)
        throw Failure("one editor key changed " + std::string(range));
      if (page < 0 || changed.front() < page || changed.front() > page + 0xFF)
        throw Failure("an editor key changed " + std::string(range) +
                      ", not on the page shown");
    } else {
      throw Failure("the image changed (" + std::string(range) +
                    ") by a key that was no Load, Fill or editor key");
    }
    const std::string line = "key " + std::to_string(keys_) + ": " + what + " changed " + range;
    Note(line);
    if (log_) log_ << line << "\n";
  }

  void Note(std::string line) {
    recent_.push_back(std::move(line));
    if (recent_.size() > 40) recent_.pop_front();
  }

  // Names of the run's folder (none leads out of it), and addresses.
  static constexpr std::string_view kNames[] = {
      "FW.BIN", "fw.bin", "fw.hex", "FW.S19", "BAD.HEX", "EMPTY.BIN", "SUB/X.BIN", "sub/x.bin",
      "NOSUCH.BIN", "NEW.BIN", "out.bin", "SUB/NEW.BIN", "MISSING/X.BIN", "SUB",
  };
  static constexpr std::string_view kAddresses[] = {"0", "1FF", "200", "FFFF", "1FFFF",
                                                    "20000", "FFFFF", "100", "1FF00", "12"};

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  void Press(int key) { pending_.push_back(key); }
  void Extended(int scan) {
    Press(0);
    Press(scan);
  }
  void Type(std::string_view text) {
    for (const char c : text) Press(static_cast<unsigned char>(c));
  }

  // The next key or run of keys: half the time, where a dialog asks something, an answer that
  // fits the question, typed into a field cleared first.
  void Next() {
    const VideoMemory& video = console_->Video();
    const int col = console_->CursorCol();
    const std::string asked = RowText(video, console_->CursorRow(), 0, col);
    const std::size_t colon = asked.rfind(':');
    if (colon != std::string::npos && Pick(2) == 0) {
      const std::string_view question = std::string_view(asked).substr(0, colon);
      const auto asks = [&](std::string_view what) {
        return question.find(what) != std::string_view::npos;
      };
      if (asks("Y/N")) return Press("YyNn"[Pick(4)]);
      const bool name = asks("FILE NAME");
      if (name || asks("Address") || asks("ADDRESS") || asks("Offset") || asks("Data")) {
        for (int n = col - static_cast<int>(colon) - 1; n > 0; --n) Press('\b');
        if (name) {
          Type(kNames[static_cast<std::size_t>(Pick(static_cast<int>(std::size(kNames))))]);
        } else {
          Type(kAddresses[static_cast<std::size_t>(Pick(static_cast<int>(std::size(kAddresses))))]);
        }
        return Press('\r');
      }
    }
    const int kind = Pick(100);
    if (kind < 45) return UiKey();
    if (kind < 60) return RawByte();
    return Answer();
  }

  void UiKey() {
    static constexpr int kScans[] = {kUp,   kDown,     kLeft,    kRight, kHome, kEnd,   kPgUp,
                                     kPgDn, kCtrlHome, kCtrlEnd, kAltA,  kF1,   kF1 + 9};
    static constexpr std::string_view kChars = "\r\r\r\x1B\x1B\b\t 0123456789ABCDEFabcdefYyNn";
    if (Pick(2) == 0) return Extended(kScans[Pick(static_cast<int>(std::size(kScans)))]);
    Press(static_cast<unsigned char>(kChars[static_cast<std::size_t>(Pick(static_cast<int>(kChars.size())))]));
  }

  // Any byte, an extended key of any scan code among them; never '/', so no typed name
  // leaves the run's folder (the answers' paths all lead down).
  void RawByte() {
    int byte;
    do byte = Pick(256);
    while (byte == '/');
    Press(byte);
    if (byte == 0) Press(Pick(256));
  }

  // What a user types into a dialog: an address, a file name, an answer to a question, or the
  // way to a dialog through the bar.
  void Answer() {
    switch (Pick(6)) {
      case 0: {
        // An address, or a short random hex one.
        if (Pick(2) == 0) {
          Type(kAddresses[static_cast<std::size_t>(Pick(static_cast<int>(std::size(kAddresses))))]);
        } else {
          static constexpr std::string_view kHex = "0123456789ABCDEF";
          for (int n = 1 + Pick(5); n > 0; --n)
            Press(static_cast<unsigned char>(kHex[static_cast<std::size_t>(Pick(16))]));
        }
        return Press('\r');
      }
      case 1:
        Type(kNames[static_cast<std::size_t>(Pick(static_cast<int>(std::size(kNames))))]);
        return Press('\r');
      case 2:
        return Press("YyNn"[Pick(4)]);
      case 3: {
        // A File item: Load, Save, Fill, Shell, Exit.
        Type("\x1B\x1B\x1B");
        for (int n = Pick(3); n > 0; --n) Extended(Pick(2) == 0 ? kLeft : kRight);
        Press('\r');
        for (int n = Pick(5); n > 0; --n) Extended(kDown);
        return Press('\r');
      }
      case 4:
        // Two hex digits: a byte for the editor or the Fill dialog.
        Press("0123456789ABCDEF"[Pick(16)]);
        return Press("0123456789abcdef"[Pick(16)]);
      default:
        // A page move or a jump in the editor.
        if (Pick(2) == 0) return Extended(Pick(2) == 0 ? kPgUp : kPgDn);
        Extended(kAltA);
        Type(kAddresses[static_cast<std::size_t>(Pick(static_cast<int>(std::size(kAddresses))))]);
        return Press('\r');
    }
  }

  const Options& options_;
  std::mt19937_64 random_;
  const ImageView& image_;
  std::atomic<long>& counter_;
  FullScreenConsole* console_ = nullptr;
  std::vector<std::uint8_t> shadow_;
  VideoMemory before_;
  std::deque<int> pending_;
  long keys_ = 0;
  Clock::time_point deadline_;
  std::deque<std::string> recent_;
  std::ofstream log_;
};

// Files may appear in run/ (saves) and change in state/velda/ (the image and its lock); the
// shell notes its runs beside its script. Anything else is a write where none belongs.
std::string WrittenElsewhere(const World& world) {
  for (const auto& entry : fs::recursive_directory_iterator(world.root)) {
    const fs::path& path = entry.path();
    const fs::path relative = fs::relative(path, world.root);
    const std::string top = relative.begin()->string();
    if (top == "run" || top == "shell.sh" || top == "shell.log") continue;
    if (top == "state" && (relative == "state" || relative == "state/velda" ||
                           relative.parent_path() == "state/velda"))
      continue;
    return path.string();
  }
  return "";
}

int Run(const Options& options) {
  std::printf("velda_monkey: seed %llu, up to %ld keys or %ld s\n",
              static_cast<unsigned long long>(options.seed), options.keys, options.seconds);
  std::fflush(stdout);
  const World world(options.seed);
  const ImageView image(world.image);

  // A key not asked for in a long time is a hang: say where, and end.
  std::atomic<long> counter{0};
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    long last = -1;
    auto since = Clock::now();
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const long now = counter.load();
      if (now != last) {
        last = now;
        since = Clock::now();
      } else if (Clock::now() - since > kWatchdog) {
        std::fprintf(stderr,
                     "velda_monkey: FAILED: no key asked for in %lld s after key %ld (a hang); "
                     "replay with --seed %llu\n",
                     static_cast<long long>(kWatchdog.count()), now,
                     static_cast<unsigned long long>(options.seed));
        std::_Exit(1);
      }
    }
  });

  const PortTable ports = PortTable::Detect();
  MonkeyKeys keys(options, image, counter);
  QuietChildren children;
  const auto started = Clock::now();
  int runs = 0;
  std::string failed;
  try {
    for (;;) {
      ++runs;
      // On the heap, so a cell written past the screen's ends is outside it.
      const auto video = std::make_unique<VideoMemory>();
      FullScreenConsole screen(*video, keys);
      CheckedConsole console(screen);
      TextScreen text(console);
      Display display{*video, text};
      DetectVideo(display);
      keys.Watch(screen);
      Settings settings;
      SetDefaults(settings, ports.Word(1));
      RunMenuMode(settings, display, ports, children);
      // Quit: the screen cleared in the attribute found at the start, and nothing else.
      keys.Check();
      for (const std::uint16_t cell : video->Cells())
        if (cell != (static_cast<std::uint16_t>(console.NormalAttr()) << 8 | ' '))
          throw Failure("Quit left the screen not blank");
    }
  } catch (const KeysSpent&) {
  } catch (const Failure& failure) {
    failed = failure.why;
  } catch (const RuntimeFailure& failure) {
    failed = "Runtime error " + std::to_string(failure.code()) + ": " + failure.what();
  } catch (const std::exception& e) {
    failed = std::string("an exception: ") + e.what();
  }
  done.store(true);
  watchdog.join();
  if (failed.empty()) {
    if (const std::string where = WrittenElsewhere(world); !where.empty())
      failed = "written where nothing belongs: " + where;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (!failed.empty()) {
    std::fprintf(stderr, "velda_monkey: FAILED at key %ld: %s\nthe last keys and changes:\n",
                 keys.Keys(), failed.c_str());
    for (const std::string& line : keys.Recent()) std::fprintf(stderr, "  %s\n", line.c_str());
    std::fprintf(stderr, "replay with --seed %llu --keys %ld\n",
                 static_cast<unsigned long long>(options.seed), keys.Keys());
    return 1;
  }
  std::printf("velda_monkey: passed: %ld keys in %.1f s, %d runs of menu mode, %d shells; the "
              "image changed by %ld loads, %ld fills, %ld editor keys\n",
              keys.Keys(), seconds, runs, children.runs, keys.loads, keys.fills, keys.edits);
  std::printf("velda_monkey: keys given in the Load dialog %ld, Save %ld, Fill %ld, editor %ld\n",
              keys.inLoad, keys.inSave, keys.inFill, keys.inEditor);
  return 0;
}

}  // namespace
}  // namespace velda::monkey

int main(int argc, char** argv) {
  return velda::monkey::Run(velda::monkey::Parse(argc, argv));
}
