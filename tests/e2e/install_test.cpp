// The program as it is installed and packaged: `cmake --install` into a staging prefix, with and
// without --strip, and `cpack -G DEB`; each copy must pass its own self-check and start. And the
// manual page against what the program and the README say.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/run_velda.h"
#include "e2e/velda_folder.h"
#include "app/long_options.h"

namespace velda::e2e {
namespace {

namespace fs = std::filesystem;

class VeldaInstall : public VeldaFolder {
 protected:
  VeldaInstall() : VeldaFolder("velda-install") {}

  // DESTDIR from outside would put the staging tree somewhere else.
  RunResult Run(const std::vector<std::string>& argv) {
    return RunProcess(argv, {"DESTDIR", "XDG_STATE_HOME=" + Path("state"), "VELDA_SIMULATE=1"},
                      Path("run"));
  }
  // The program at path starts, checks itself and tells its version.
  void ExpectStarts(const std::string& program) {
    const RunResult r = Run({program, "--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "velda " VELDA_VERSION "\n");
    EXPECT_EQ(r.err, "");
  }
  // cpack -G DEB of the build into the test's folder; deb names the package made.
  void BuildPackage(std::string& deb) {
    const RunResult r = Run({CPACK_COMMAND, "-G", "DEB", "--config",
                             VELDA_BUILD_DIR "/CPackConfig.cmake", "-B", Path("package")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const auto& entry : fs::directory_iterator(Path("package")))
      if (entry.path().extension() == ".deb") deb = entry.path();
    ASSERT_NE(deb, "") << r.out;
  }
  // The manual page that went in, uncompressed, is the one of the sources.
  void ExpectManPage(const std::string& installed) {
    const RunResult r = Run({"gzip", "-dc", installed});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == ReadAll(VELDA_SOURCE_DIR "/man/velda.1")) << installed;
  }
};

TEST_F(VeldaInstall, InstalledProgramStartsWithAndWithoutStrip) {
  for (const bool strip : {false, true}) {
    SCOPED_TRACE(strip ? "--strip" : "plain");
    const std::string prefix = Path(strip ? "stripped" : "plain");
    std::vector<std::string> argv{CMAKE_COMMAND, "--install", VELDA_BUILD_DIR, "--prefix", prefix};
    if (strip) argv.push_back("--strip");
    const RunResult r = Run(argv);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ExpectStarts(prefix + "/bin/velda");
    ExpectManPage(prefix + "/share/man/man1/velda.1.gz");
    EXPECT_TRUE(ReadAll(prefix + "/share/bash-completion/completions/velda") ==
                ReadAll(VELDA_BUILD_DIR "/velda.bash-completion"));
  }
  // The strip did rewrite the file: without the second stamp it would not start.
  EXPECT_LT(fs::file_size(Path("stripped/bin/velda")), fs::file_size(Path("plain/bin/velda")));
}

// What packagers do to an executable: strip, objcopy --strip-debug and a debug-symbol split
// all drop the checksum trailer, and the program still starts. A byte changed under a trailer
// that is there still refuses.
TEST_F(VeldaInstall, AStrippedProgramStartsAnAlteredOneRefuses) {
  const std::string copy = Path("velda");
  const struct {
    const char* what;
    std::vector<std::string> tool;  // run on the copy; empty: a byte of its code changed
    bool starts;
  } cases[] = {
      {"strip", {"strip", copy}, true},
      {"strip --strip-unneeded", {"strip", "--strip-unneeded", copy}, true},
      {"objcopy --strip-debug", {"objcopy", "--strip-debug", copy}, true},
      {"a debug-symbol split", {"objcopy", "--strip-debug",
                                           "--add-gnu-debuglink=" + Path("velda.debug"), copy},
       true},
      {"one byte changed", {}, false},
  };
  ASSERT_EQ(Run({"objcopy", "--only-keep-debug", VELDA_EXE, Path("velda.debug")}).status, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::copy_file(VELDA_EXE, copy, fs::copy_options::overwrite_existing);
    if (c.tool.empty()) {
      std::string bytes = ReadAll(copy);
      bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
      WriteAll(copy, bytes);
      fs::permissions(copy, fs::perms::owner_all);
    } else {
      const RunResult r = Run(c.tool);
      ASSERT_EQ(r.status, 0) << r.err;
    }
    if (c.starts) {
      ExpectStarts(copy);
    } else {
      const RunResult r = Run({copy, "--version"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "velda: executable has been altered (checksum mismatch); refusing to run\n");
    }
  }
}

// The bash completion as bash's own machinery runs it: sourced, registered for velda with
// `complete`, and the function it names asked for each word. The first word offers the files a
// load takes and folders; the options come from the program's tables.
TEST_F(VeldaInstall, BashCompletesFilesOptionsAndNothingForAddresses) {
  if (Run({"sh", "-c", "command -v bash"}).status != 0) GTEST_SKIP() << "bash missing";
  const std::string script = VELDA_BUILD_DIR "/velda.bash-completion";
  ASSERT_TRUE(fs::exists(script));
  fs::create_directories(Path("run/sub"));
  for (const char* name : {"fw.hex", "FW.S19", "image.BIN", "notes.txt", "-x"})
    WriteAll(Path("run/") + name, "");
  const struct {
    std::string line;  // what is typed, up to the cursor
    std::string offered;  // sorted, one blank after each
  } cases[] = {
      {"velda ", "FW.S19 fw.hex image.BIN sub "},
      {"velda f", "fw.hex "},
      {"velda -", "--checksum --fill --help --save --version -? "},
      {"velda --s", "--save "},
      {"velda fw.hex -", "--compare --watch -1 -2 -3 -b -e -h -o -s -v "},
      {"velda fw.hex --", "--compare --watch "},
      {"velda fw.hex 1", ""},
      {"velda --save n", "notes.txt "},
      {"velda --save out.bin 0", ""},
      {"velda --save out.bin 0 FF -", "-1 -2 -3 "},
      {"velda --checksum 0 FF -", "-1 -2 -3 "},
      {"velda --fill 0 FF 5A -", "-1 -2 -3 -v "},
      {"velda --fill 0 FF 5", ""},
      {"velda --help ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string program =
        "source \"$1\" || exit 9\n"
        "registered=$(complete -p velda) || exit 8\n"
        "fn=${registered#*-F }; fn=${fn%% *}\n"
        "COMP_LINE=$2; COMP_POINT=${#COMP_LINE}\n"
        "read -ra COMP_WORDS <<<\"$COMP_LINE\"\n"
        "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()\n"
        "\"$fn\" velda \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort | tr '\\n' ' '\n";
    const RunResult r = RunProcess({"bash", "--norc", "--noprofile", "-c",
                                    "cd " + Path("run") + " && " + "eval \"$0\"", program, script,
                                    c.line},
                                   {}, Path("run"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string offered = r.out == " " ? "" : r.out;
    EXPECT_EQ(offered, c.offered) << r.err;
  }
}

TEST_F(VeldaInstall, PackagedProgramStarts) {
  std::string deb;
  ASSERT_NO_FATAL_FAILURE(BuildPackage(deb));

  RunResult fields = Run({"dpkg-deb", "--field", deb, "Package", "Version", "Depends"});
  ASSERT_EQ(fields.status, 0) << fields.err;
  EXPECT_NE(fields.out.find("Package: velda\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Version: " VELDA_VERSION "\n"), std::string::npos) << fields.out;
  // What the program links, as dpkg-shlibdeps names it.
  const std::size_t depends = fields.out.find("Depends: ");
  ASSERT_NE(depends, std::string::npos) << fields.out;
  const std::string line = fields.out.substr(depends, fields.out.find('\n', depends) - depends);
  // The C++ runtime is a dependency only of a build that links it as a shared library.
  const RunResult dynamic = Run({"readelf", "-d", VELDA_BUILD_DIR "/velda"});
  ASSERT_EQ(dynamic.status, 0) << dynamic.err;
  const bool sharedRuntime = dynamic.out.find("[libstdc++.so.6]") != std::string::npos;
  for (const char* library : {"libc6", "libncursesw6", "libtinfo6", "zlib1g"})
    EXPECT_NE(line.find(std::string(" ") + library + " (>= "), std::string::npos)
        << library << " missing in " << line;
  EXPECT_EQ(line.find(" libstdc++6 (>= ") != std::string::npos, sharedRuntime) << line;

  ASSERT_EQ(Run({"dpkg-deb", "-x", deb, Path("root")}).status, 0);
  ExpectStarts(Path("root/usr/bin/velda"));
  ExpectManPage(Path("root/usr/share/man/man1/velda.1.gz"));
  EXPECT_TRUE(fs::exists(Path("root/usr/share/bash-completion/completions/velda")));
  // The licence as Debian's machine-readable copyright file, the changelog as a native
  // package's.
  const std::string copyright = ReadAll(Path("root/usr/share/doc/velda/copyright"));
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/"
                            "copyright-format/1.0/\n", 0), 0u) << copyright;
  EXPECT_NE(copyright.find("\nCopyright: 2026-2027 the velda developers\nLicense: Expat\n"),
            std::string::npos) << copyright;
  EXPECT_NE(copyright.find("\n Permission is hereby granted"), std::string::npos) << copyright;
  const RunResult changelog = Run({"gzip", "-dc", Path("root/usr/share/doc/velda/changelog.gz")});
  ASSERT_EQ(changelog.status, 0) << changelog.err;
  EXPECT_EQ(changelog.out.rfind("velda (" VELDA_VERSION ") unstable; urgency=medium\n", 0), 0u)
      << changelog.out;
}

// lintian, as strict as it goes, finds no error and no warning in the package.
TEST_F(VeldaInstall, PackageIsLintianClean) {
  if (Run({"sh", "-c", "command -v lintian"}).status != 0) GTEST_SKIP() << "lintian missing";
  std::string deb;
  ASSERT_NO_FATAL_FAILURE(BuildPackage(deb));
  const RunResult lint = Run({"lintian", "-EvIL", "+pedantic", "--no-tag-display-limit", deb});
  std::istringstream lines(lint.out);
  std::string found;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) found += line + "\n";
  EXPECT_EQ(found, "") << lint.out << lint.err;
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
}

// ---- the manual page ----

std::string Unroff(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of the man page's section `name`, up to the next section.
std::vector<std::string> Section(const std::string& name) {
  std::vector<std::string> lines;
  bool in = false;
  for (const std::string& line : Lines(ReadAll(VELDA_SOURCE_DIR "/man/velda.1"))) {
    if (line.rfind(".SH ", 0) == 0) {
      in = line == ".SH " + name;
      continue;
    }
    if (in) lines.push_back(line);
  }
  return lines;
}

// The tag and text of each .TP item: the line after .TP, and the lines after it up to the
// next request.
std::vector<std::pair<std::string, std::string>> Items(const std::vector<std::string>& lines) {
  std::vector<std::pair<std::string, std::string>> items;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != ".TP") continue;
    std::string tag = Unroff(lines[i + 1]);
    tag = std::regex_replace(tag, std::regex(R"(^\.[BI]+ )"), "");
    std::string text;
    for (std::size_t j = i + 2; j < lines.size() && lines[j][0] != '.'; ++j)
      text += (text.empty() ? "" : " ") + Unroff(lines[j]);
    items.emplace_back(tag, text);
  }
  return items;
}

// What `velda --help` names in the lines that `line` matches: its first group.
std::set<std::string> NamedByHelp(const std::regex& line) {
  // A folder of its own for what the run prints: the tests run side by side.
  std::string folder = "/tmp/velda-help-XXXXXX";
  if (!::mkdtemp(folder.data())) {
    ADD_FAILURE() << "no folder for the run";
    return {};
  }
  const RunResult help = RunProcess({VELDA_EXE, "--help"}, {"VELDA_SIMULATE=1"}, folder);
  fs::remove_all(folder);
  EXPECT_EQ(help.status, 0);
  std::set<std::string> named;
  for (const std::string& text : Lines(help.out))
    if (std::smatch m; std::regex_search(text, m, line)) named.insert(m[1]);
  return named;
}

TEST(VeldaManPage, NamesTheLongOptionsOfHelp) {
  std::set<std::string> manual;
  for (const auto& [tag, text] : Items(Section("LONG OPTIONS")))
    manual.insert(tag.substr(0, tag.find(' ')));
  std::set<std::string> known;
  for (const velda::LongOption& option : velda::LongOptions()) known.insert(std::string(option.name));
  EXPECT_EQ(manual, known);
  EXPECT_EQ(NamedByHelp(std::regex(R"(^ +(--[a-z]+))")), known);
  EXPECT_TRUE(known.count("--save") && known.count("--compare"));
}

TEST(VeldaManPage, NamesTheEnvironmentOfHelp) {
  std::set<std::string> manual;
  for (const auto& [tag, text] : Items(Section("ENVIRONMENT"))) {
    std::istringstream names(tag);
    for (std::string name; std::getline(names >> std::ws, name, ',');) manual.insert(name);
  }
  const std::set<std::string> helped = NamedByHelp(std::regex(R"(^ +([A-Z_]+)=)"));
  EXPECT_TRUE(helped.count("VELDA_SIMULATE") && helped.count("NO_COLOR"));
  for (const std::string& name : helped) EXPECT_TRUE(manual.count(name)) << name;
}

TEST(VeldaManPage, HoldsTheExitStatusTableOfTheReadmeAndTheVersion) {
  std::vector<std::pair<std::string, std::string>> readme;
  bool inTable = false;
  const std::regex row(R"(^\| (.+?) \| (.+) \|$)");
  for (const std::string& line : Lines(ReadAll(VELDA_SOURCE_DIR "/README.md"))) {
    if (line == "| status | when |") {
      inTable = true;
    } else if (inTable && line.rfind("|---", 0) == 0) {
      continue;
    } else if (std::smatch m; inTable && std::regex_match(line, m, row)) {
      std::string when = m[2];
      std::erase(when, '`');
      readme.emplace_back(m[1], when);
    } else if (inTable) {
      break;
    }
  }
  ASSERT_GT(readme.size(), 5u);
  EXPECT_EQ(Items(Section("EXIT STATUS")), readme);

  const std::string page = ReadAll(VELDA_SOURCE_DIR "/man/velda.1");
  EXPECT_NE(page.find("\"velda " VELDA_VERSION "\""), std::string::npos) << page.substr(0, 80);
}

}  // namespace
}  // namespace velda::e2e
