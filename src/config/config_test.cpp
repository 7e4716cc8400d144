/*
 * Checks load_config by writing TOML into a scratch directory and reading it back through the
 * LoadConfig fixture, whose single Config is loaded again and again. The tests rely on load_config
 * resetting that Config to the defaults first, so each case sees only its own file. The cases
 * cover the exact words for the modes, where keys must stand, variable and home expansion in
 * paths, which sources are dropped, the messages printed on failure, paths beyond ASCII, the
 * ignore patterns and stray non-ASCII bytes.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "platform/paths.h"
#include "test_support.h"

namespace quendrel {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class LoadConfig : public ::testing::Test {
 protected:
  // Loads `toml` written to a file in the scratch directory; "@" in it stands for that
  // directory (with a trailing separator) so sources can point at real files.
  bool load(std::string toml) {
    // Each pass replaces the first '@' still present, so "path = '@h'" becomes the scratch
    // directory, a separator and h; the loop ends when no '@' remains.
    for (size_t at; (at = toml.find('@')) != std::string::npos;) toml.replace(at, 1, dir_prefix());
    testing::write_file(path_, toml);
    return load_config(path_, config_);
  }
  std::string dir_prefix() const {
    // '@name' therefore needs no separator of its own, and the cases put it inside single-quoted
    // strings so Windows backslashes reach the path unchanged.
    std::string p = dir_.path().string() + platform::PATH_SEPARATOR;
    // TOML basic strings need backslashes escaped; literal strings are simpler.
    return p;
  }
  // Expected paths are built with this, so the source tests rely on it producing exactly what
  // '@name' expands to.
  std::string file(const std::string& name) const { return dir_.file(name); }

  TempDir dir_;
  // Declared after dir_, so dir_ is already constructed when this initialiser asks it for a file
  // name; members are initialised in declaration order.
  std::string path_ = dir_.file("quendrel.toml");
  Config config_;
};

TEST_F(LoadConfig, EmptyFileGivesDefaults) {
  ASSERT_TRUE(load(""));
  EXPECT_EQ(config_.db_path, "");
  EXPECT_EQ(config_.output, OutputMode::Clipboard);
  EXPECT_EQ(config_.search, SearchMode::TokenIndex);
  EXPECT_TRUE(config_.sources.empty());
}

TEST_F(LoadConfig, WordsAreExactAndCaseSensitive) {
  struct Case {
    const char* toml;
    OutputMode output;
    SearchMode search;
  };
  // Only the exact lower-case words change a mode. A capitalised word, a trailing space, a number
  // or boolean, a key inside a table, or a capitalised key all leave the default, and an unknown
  // key does not fail the load.
  const Case cases[] = {
      {"output = 'osc52'\nsearch = 'simple'", OutputMode::Osc52, SearchMode::Simple},
      {"output = 'stdout'", OutputMode::Stdout, SearchMode::TokenIndex},
      {"output = 'both'", OutputMode::Both, SearchMode::TokenIndex},
      {"output = 'OSC52'\nsearch = 'Simple'", OutputMode::Clipboard, SearchMode::TokenIndex},
      {"output = 'clipboard'", OutputMode::Clipboard, SearchMode::TokenIndex},
      {"output = 'stdout '", OutputMode::Clipboard, SearchMode::TokenIndex},
      {"output = 2\nsearch = true", OutputMode::Clipboard, SearchMode::TokenIndex},
      {"[output]\nmode = 'stdout'", OutputMode::Clipboard, SearchMode::TokenIndex},
      {"Output = 'stdout'\nunknown = 1", OutputMode::Clipboard, SearchMode::TokenIndex},
  };
  // config_ is reused across cases, so the second case expecting TokenIndex after the first set
  // Simple shows that each load starts again from the defaults.
  for (const auto& c : cases) {
    ASSERT_TRUE(load(c.toml)) << c.toml;
    EXPECT_EQ(config_.output, c.output) << c.toml;
    EXPECT_EQ(config_.search, c.search) << c.toml;
  }
}

TEST_F(LoadConfig, CmdHotkeyIsTakenAsWrittenOnlyFromTheCmdTable) {
  // The hotkey counts only as a string under [cmd]. A later [[source]] table does not disturb it,
  // while a number, a top-level hotkey or a top-level cmd string each leave "ctrl-r".
  const std::pair<const char*, const char*> cases[] = {
      {"", "ctrl-r"},
      {"[cmd]\nhotkey = 'off'", "off"},
      {"[cmd]\nhotkey = 'ctrl-t'\n[[source]]\nname = 'x'", "ctrl-t"},
      {"[cmd]\nhotkey = 5", "ctrl-r"},
      {"hotkey = 'off'", "ctrl-r"},
      {"cmd = 'off'", "ctrl-r"},
  };
  for (const auto& [toml, hotkey] : cases) {
    ASSERT_TRUE(load(toml)) << toml;
    EXPECT_EQ(config_.cmd_hotkey, hotkey) << toml;
  }
}

TEST_F(LoadConfig, DatabasePathIsExpandedOrIgnored) {
  ScopedEnv data("QTEST_DATA", "D");
  // Given no value, so %QTEST_UNSET% cannot expand and the whole db setting falls back to empty,
  // the default location.
  ScopedEnv unset("QTEST_UNSET", std::nullopt);
  ASSERT_TRUE(load("db = '$QTEST_DATA/q.db'"));
  EXPECT_EQ(config_.db_path, "D/q.db");
  ASSERT_TRUE(load("db = '%QTEST_UNSET%/q.db'"));
  EXPECT_EQ(config_.db_path, "");
  ASSERT_TRUE(load("db = ''"));
  EXPECT_EQ(config_.db_path, "");
  ASSERT_TRUE(load("db = 5"));
  EXPECT_EQ(config_.db_path, "");
}

TEST_F(LoadConfig, SourcesKeepOrderAndSkipWhatCannotBeUsed) {
  testing::write_file(file("bash_history"), "ls\n");
  testing::write_file(file("zsh_history"), ": 1:0;ls\n");
  testing::write_file(file("plain.txt"), "dir\n");
  platform::create_directories(file("a_directory"));
  // '~' in the zsh source expands through HOME, which is set to the scratch directory here.
  ScopedEnv home("HOME", dir_.path().string());
  ScopedEnv sub("QTEST_DIR", dir_.path().string());
  // Sources spelled without '@' use the native separator, so their expanded paths match the
  // expected strings byte for byte.
  const std::string sep(1, platform::PATH_SEPARATOR);
  ASSERT_TRUE(load(
      "[[source]]\nname = 'bash'\nformat = 'bash'\npath = '@bash_history'\n"
      "[[source]]\nname = 'dir'\nformat = 'plain'\npath = '@a_directory'\n"
      "[[source]]\nname = 'gone'\nformat = 'plain'\npath = '@missing'\n"
      "[[source]]\nname = 'no format'\npath = '@plain.txt'\n"
      "[[source]]\nname = 'zsh'\nformat = 'zsh'\npath = '~" + sep + "zsh_history'\n"
      "[[source]]\nname = 'Bash'\nformat = 'Bash'\npath = '%QTEST_DIR%" + sep + "plain.txt'\n"
      "[[source]]\nname = 'bash'\nformat = 'zsh'\npath = '$QTEST_DIR" + sep + "zsh_history'\n"
      "[[source]]\nname = 42\nformat = 'plain'\npath = '@plain.txt'\n"
      "[[source]]\nname = ''\nformat = ''\npath = '$QTEST_NOT_SET_AT_ALL/x'\n"
      "[[source]]\nname = 'fish'\nformat = 'fish'\npath = '@plain.txt'\n"
      "[[source]]\nname = 'ps'\nformat = 'powershell'\npath = '@plain.txt'\n"));
  // Six of the eleven sources survive, in file order. Five are dropped: the directory, the missing
  // file, the source with no format key, the one with a non-string name, and the one with an empty
  // name and format and an unset variable. An unmatched format word such as 'Bash' yields Plain,
  // and a repeated name is kept twice.
  const std::vector<SourceSpec> expected = {
      {"bash", HistoryFormat::Bash, file("bash_history")},
      {"zsh", HistoryFormat::Zsh, dir_.path().string() + sep + "zsh_history"},
      {"Bash", HistoryFormat::Plain, dir_.path().string() + sep + "plain.txt"},
      {"bash", HistoryFormat::Zsh, dir_.path().string() + sep + "zsh_history"},
      {"fish", HistoryFormat::Fish, file("plain.txt")},
      {"ps", HistoryFormat::PowerShell, file("plain.txt")},
  };
  EXPECT_EQ(config_.sources, expected);
}

TEST_F(LoadConfig, SourceMustBeAnArrayOfTables) {
  testing::write_file(file("h"), "ls\n");
  // A single [source] table is not an array of tables, so nothing is gathered.
  ASSERT_TRUE(load("[source]\nname = 's'\nformat = 'plain'\npath = '@h'\n"));
  EXPECT_TRUE(config_.sources.empty());
  // An inline array is accepted: its string and number elements are skipped, leaving only the
  // inline table.
  ASSERT_TRUE(load("source = ['@h', 3, { name = 's', format = 'plain', path = '@h' }]\n"));
  ASSERT_EQ(config_.sources.size(), 1u);
  EXPECT_EQ(config_.sources[0].name, "s");
}

TEST_F(LoadConfig, UnreadableOrInvalidFilesFailWithDefaults) {
  ::testing::internal::CaptureStderr();
  // Set away from the default so the check below proves that a failed load still resets the
  // Config.
  config_.output = OutputMode::Both;
  EXPECT_FALSE(load_config(file("missing.toml"), config_));
  EXPECT_EQ(config_.output, OutputMode::Clipboard);
  std::string err = ::testing::internal::GetCapturedStderr();
  // rfind(prefix, 0) == 0 tests that the message starts with the prefix; beyond that, only the
  // final newline is checked.
  EXPECT_EQ(err.rfind("TOML parse error (" + file("missing.toml") + "): fopen " + file("missing.toml") + ": ", 0), 0u)
      << err;
  EXPECT_EQ(err.back(), '\n');

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(load("output = 'stdout'\nthis is not toml\n"));
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(config_.output, OutputMode::Clipboard);
  EXPECT_EQ(err.rfind("TOML parse error (" + path_ + "): ", 0), 0u) << err;
  EXPECT_NE(err.find("line 2"), std::string::npos) << err;
}

TEST_F(LoadConfig, FilesAndPathsBeyondAsciiAreReadAndNamedAsThemselves) {
  // A profile folder no single ANSI code page can name: on Windows every path must reach the
  // file system through its wide form, and messages must name it in UTF-8.
  const std::string profile = file("Jos\xc3\xa9 M\xc3\xbcller \xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd \xe6\x97\xa5\xe6\x9c\xac");
  ASSERT_TRUE(platform::create_directories(profile).ok());
  const std::string history = platform::join_path(profile, "\xe5\xb1\xa5\xe6\xad\xb4").value;
  const std::string db = platform::join_path(profile, "\xd0\xb1\xd0\xb0\xd0\xb7\xd0\xb0.db").value;
  const std::string config = platform::join_path(profile, "quendrel.toml").value;
  testing::write_file(history, "ls\n");
  ScopedEnv home("QTEST_PROFILE", profile);
  // db is written as the literal path and the source path through %QTEST_PROFILE%, so both direct
  // and expanded non-ASCII paths must come back unchanged.
  testing::write_file(config, "db = '" + db + "'\n[[source]]\nname = '\xe6\x97\xa5'\nformat = 'bash'\npath = '%QTEST_PROFILE%" +
                                  std::string(1, platform::PATH_SEPARATOR) + "\xe5\xb1\xa5\xe6\xad\xb4'\n");
  ASSERT_TRUE(load_config(config, config_));
  EXPECT_EQ(config_.db_path, db);
  const std::vector<SourceSpec> expected = {{"\xe6\x97\xa5", HistoryFormat::Bash, history}};
  EXPECT_EQ(config_.sources, expected);

  testing::write_file(config, "output = 'stdout'\nnot toml\n");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(load_config(config, config_));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("TOML parse error (" + config + "): ", 0), 0u) << err;
}

TEST_F(LoadConfig, SecretsSwitchAndIgnorePatterns) {
  ASSERT_TRUE(load(""));
  EXPECT_TRUE(config_.secrets);
  EXPECT_TRUE(config_.ignore.empty());

  // In C++ the last pattern reads token\\d+, which the TOML basic string unescapes to token\d+;
  // the number 3 in the array is skipped.
  ASSERT_TRUE(load("secrets = false\nignore = ['^vault ', 3, \"token\\\\d+\"]\n"));
  EXPECT_FALSE(config_.secrets);
  EXPECT_EQ(config_.ignore, (std::vector<std::string>{"^vault ", "token\\d+"}));  // not a string: skipped

  ASSERT_TRUE(load("secrets = 'no'\nignore = '^x'\n"));  // wrong types: the defaults
  EXPECT_TRUE(config_.secrets);
  EXPECT_TRUE(config_.ignore.empty());

  // An invalid pattern fails the load with where it stands, and leaves the defaults.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(load("secrets = false\nignore = [\n  'ok',\n  'a(b',\n]\n"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("TOML parse error (" + path_ + "): invalid regular expression in ignore: ", 0), 0u) << err;
  EXPECT_NE(err.find("(line 4, column 3)\n"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(config_.secrets);
  EXPECT_TRUE(config_.ignore.empty());
}

// Characters such as U+0381 or U+2C70 where the parser looks for whitespace once drove the
// TOML parser into undefined behaviour; outside strings and comments (a quote inside a bare
// token opens none) they are plain errors, and inside them they are kept.
TEST_F(LoadConfig, NonAsciiOutsideStringsIsAnErrorAndInsideIsKept) {
  const struct {
    const char* toml;
    bool loads;
    const char* where;  // for a failure: the position reported
  } cases[] = {
      {"\xce\x81" "b", false, "line 1, column 1"},
      {"output = 'stdout'\n  \xe2\xb1\xb0 = 1\n", false, "line 2, column 3"},
      {"output = \"\"\"a\\\n   \xce\x81\"\"\"\n", false, "line 2, column 4"},
      {"db = 8'''udd\xef\xb1\xbf = 1\n", false, "line 1, column 13"},
      {"output = \"stdout\"\xce\x81\n", false, "line 1, column 18"},
      {"output = \"\"\"2b\\\\\\\xef\xbb\xa4\"\"\"\n", false, "line 1, column 18"},
      {"db = [[[[99[\"bo[[[[podd=-dd=-m\xcc\xbf\xcc\xbf\n", false, "line 1"},
      {"output = 'stdout' # \xce\x81 \xe2\xb1\xb0\n", true, ""},
      {"output = 'st\xce\x81" "dout'\n", true, ""},
      {"output = \"st\\\"\xce\x81\"\ndb = '''\xe2\xb1\xb0\n'''\n", true, ""},
      {"output = \"\"\"\\\" \xce\x81\"\"\"\n", true, ""},
  };
  // Each case must load or fail as listed, and a failing case must name the listed position;
  // output from cases that load is not checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toml);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load(c.toml), c.loads);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (!c.loads) {
      EXPECT_NE(err.find(c.where), std::string::npos) << err;
    }
  }
}

}  // namespace
}  // namespace quendrel
