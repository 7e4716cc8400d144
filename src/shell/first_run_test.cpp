/*
 * Checks the first run at four levels. find_history_files runs against a fake machine per
 * convention. compose_first_config's output is loaded back through load_config. The commented
 * journal and host examples are read once uncommented. run_first_run is tried in a temporary
 * directory for creating directories and refusing to overwrite.
 */
#include "shell/first_run.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/environment.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "test_support.h"

namespace quendrel {
namespace {

using Convention = platform::UserDataConvention;

// Unlike first_run's own joining, this takes the value without checking it. Expected paths are
// built with the same platform join as the code under test, so the separators match on either
// platform.
std::string join(std::string base, std::initializer_list<const char*> parts) {
  for (const char* part : parts) base = platform::join_path(base, part).value;
  return base;
}

// A fake machine: env stands in for the environment, and files holds the paths that exist.
// candidates runs find_history_files against them.
struct Machine {
  std::map<std::string, std::string> env;
  std::set<std::string> files;

  std::vector<HistoryCandidate> candidates(Convention convention) const {
    // A missing key reads as unset. An entry with an empty value would come back as a value and be
    // treated as unset by first_run's non_empty.
    const EnvLookup lookup = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    // A path exists only when it matches a string in files exactly. Expected paths must therefore
    // be spelled exactly as find_history_files builds them.
    const FileCheck exists = [this](const std::string& path) { return files.count(path) > 0; };
    return find_history_files(lookup, exists, convention);
  }
};

TEST(FirstRunTest, FindsEachShellsHistoryByConvention) {
  const std::string home = "/home/ann";
  // Each case lists its candidates in the order find_history_files adds them: bash, zsh, fish,
  // powershell, cmd. In the no-HOME case only HISTFILE's zsh entry remains, and the cmd entry is
  // absent because the recorder resolves to the bare file name. In the Windows case HOME is set,
  // but USERPROFILE still wins.
  const struct {
    const char* name;
    Convention convention;
    Machine machine;
    std::vector<HistoryCandidate> expected;
  } cases[] = {
      {"POSIX, nothing there", Convention::Xdg, {{{"HOME", home}}, {}},
       {{"bash", "bash", join(home, {".bash_history"}), false},
        {"zsh", "zsh", join(home, {".zsh_history"}), false},
        {"fish", "fish", join(home, {".local", "share", "fish", "fish_history"}), false},
        {"powershell", "powershell",
         join(home, {".local", "share", "powershell", "PSReadLine", "ConsoleHost_history.txt"}), false},
        {"cmd", "plain", "/home/ann/.local/share/quendrel/cmd_history.txt", false}}},
      {"POSIX, HISTFILE and XDG_DATA_HOME", Convention::Xdg,
       {{{"HOME", home}, {"HISTFILE", "/z/hist"}, {"XDG_DATA_HOME", "/data"}},
        {"/z/hist", join("/data", {"fish", "fish_history"}), join(home, {".bash_history"})}},
       {{"bash", "bash", join(home, {".bash_history"}), true},
        {"zsh", "zsh", "/z/hist", true},
        {"fish", "fish", join("/data", {"fish", "fish_history"}), true},
        {"powershell", "powershell", join("/data", {"powershell", "PSReadLine", "ConsoleHost_history.txt"}), false},
        {"cmd", "plain", "/data/quendrel/cmd_history.txt", false}}},
      {"POSIX, no HOME", Convention::Xdg, {{{"HISTFILE", "/z/hist"}}, {}},
       {{"zsh", "zsh", "/z/hist", false}}},
      {"Windows profile, Git Bash and PSReadLine", Convention::LocalAppData,
       {{{"HOME", "/home/ann"}, {"USERPROFILE", "C:\\Users\\ann"}, {"APPDATA", "C:\\Users\\ann\\AppData\\Roaming"},
         {"LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local"}},
        {join("C:\\Users\\ann", {".bash_history"}),
         join("C:\\Users\\ann\\AppData\\Roaming",
              {"Microsoft", "Windows", "PowerShell", "PSReadLine", "ConsoleHost_history.txt"}),
         "C:\\Users\\ann\\AppData\\Local\\quendrel\\cmd_history.txt"}},
       {{"bash", "bash", join("C:\\Users\\ann", {".bash_history"}), true},
        {"zsh", "zsh", join("C:\\Users\\ann", {".zsh_history"}), false},
        {"fish", "fish", join("C:\\Users\\ann", {".local", "share", "fish", "fish_history"}), false},
        {"powershell", "powershell",
         join("C:\\Users\\ann\\AppData\\Roaming",
              {"Microsoft", "Windows", "PowerShell", "PSReadLine", "ConsoleHost_history.txt"}),
         true},
        {"cmd", "plain", "C:\\Users\\ann\\AppData\\Local\\quendrel\\cmd_history.txt", true}}},
      {"HISTFILE naming the bash file is listed once", Convention::Xdg,
       {{{"HOME", home}, {"HISTFILE", join(home, {".bash_history"})}}, {}},
       {{"bash", "bash", join(home, {".bash_history"}), false},
        {"fish", "fish", join(home, {".local", "share", "fish", "fish_history"}), false},
        {"powershell", "powershell",
         join(home, {".local", "share", "powershell", "PSReadLine", "ConsoleHost_history.txt"}), false},
        {"cmd", "plain", "/home/ann/.local/share/quendrel/cmd_history.txt", false}}},
  };
  for (const auto& c : cases) {
    // The comparison uses the defaulted ==, so order, names, formats, paths and exists flags must
    // all match. The case name labels a failure.
    EXPECT_EQ(c.machine.candidates(c.convention), c.expected) << c.name;
  }
}

// What the first run writes is a configuration the program reads back: every shell's file
// is a source, in order, with its path intact (a quote in it), found or not. A file missing
// is left out of a run, and the run after its shell has written it reads it.
TEST(FirstRunTest, WrittenConfigurationHasEveryFileAsASource) {
  testing::TempDir dir;
  // The candidates mix found and missing files. "it's fish" holds a quote, so its path must go
  // through the basic string form to load back intact.
  const std::vector<HistoryCandidate> candidates = {
      {"bash", "bash", dir.file("bash_history"), true},
      {"zsh", "zsh", dir.file("zsh_missing"), false},
      {"fish", "fish", dir.file("it's fish"), true},
      {"powershell", "powershell", dir.file("ConsoleHost_history.txt"), false},
      {"cmd", "plain", dir.file("cmd_history.txt"), false},
  };
  for (const HistoryCandidate& c : candidates) {
    // Only the candidates marked as existing get a file, so the disk agrees with their exists
    // flags.
    if (c.exists) testing::write_file(c.path, "ls\n");
  }
  const std::string text =
      compose_first_config(candidates, dir.file("q.db"), "box", platform::USER_DATA_CONVENTION);
  testing::write_file(dir.file("quendrel.toml"), text);

  Config config;
  ASSERT_TRUE(load_config(dir.file("quendrel.toml"), config));
  // Only bash and fish appear. Sources whose file is missing are left out when loading, even
  // though zsh, powershell and cmd are listed in the text.
  EXPECT_EQ(config.sources, (std::vector<SourceSpec>{{"bash", HistoryFormat::Bash, dir.file("bash_history")},
                                                     {"fish", HistoryFormat::Fish, dir.file("it's fish")}}));
  EXPECT_EQ(config.output, OutputMode::Clipboard);
  EXPECT_EQ(config.search, SearchMode::TokenIndex);
  // db_path is empty because the db line is commented. journal is still true with both journal
  // lines commented, which is what loading yields without a journal key.
  EXPECT_TRUE(config.db_path.empty());  // the default is only shown, in a comment
  EXPECT_TRUE(config.journal);
  EXPECT_TRUE(config.journal_dir.empty());
  EXPECT_TRUE(config.host.empty());

  // The shells start writing: the same file now names them all.
  for (const HistoryCandidate& c : candidates) testing::write_file(c.path, "ls\n");
  // The same unchanged text is reloaded after every file exists, so the configuration never needs
  // rewriting as shells start writing.
  Config later;
  ASSERT_TRUE(load_config(dir.file("quendrel.toml"), later));
  EXPECT_EQ(later.sources, (std::vector<SourceSpec>{
                               {"bash", HistoryFormat::Bash, dir.file("bash_history")},
                               {"zsh", HistoryFormat::Zsh, dir.file("zsh_missing")},
                               {"fish", HistoryFormat::Fish, dir.file("it's fish")},
                               {"powershell", HistoryFormat::PowerShell, dir.file("ConsoleHost_history.txt")},
                               {"cmd", HistoryFormat::Plain, dir.file("cmd_history.txt")},
                           }));

  // The ones missing when it was written, and only they, are marked.
  const std::string mark = "# Not found yet when this file was written; read once it exists.\n[[source]]\nname = '";
  // The mark includes the start of the following [[source]] and name, so each mark is tied to one
  // candidate. It must appear exactly for those that did not exist.
  for (const HistoryCandidate& c : candidates) {
    EXPECT_EQ(text.find(mark + c.name + "'") != std::string::npos, !c.exists) << c.name;
  }
}

// The shared journal folder and the host name are shown commented out; taking the first
// example of each (removing its "# ") gives a configuration that reads them, on both
// platforms' examples and with a machine name that needs quoting.
TEST(FirstRunTest, JournalAndHostExamplesWorkOnceUncommented) {
  testing::TempDir dir;
  // OneDrive is set so that the Windows example '%OneDrive%\quendrel' expands to a known folder.
  // It is removed again at the end of the test.
  platform::set_env("OneDrive", dir.file("OneDrive"));
  struct Case {
    platform::UserDataConvention convention;
    std::string machine, expected_host;
    std::string expected_folder;  // below the home or OneDrive folder
  };
  // The home folder comes from HOME, else USERPROFILE, else empty. This predicts where
  // '~/Sync/quendrel' expands on the machine running the test.
  const std::string home = platform::get_env("HOME").value_or(platform::get_env("USERPROFILE").value_or(""));
  // The second case checks that a machine name with quotes survives the basic string form. The
  // third checks that an empty name gives the example host "laptop".
  const Case cases[] = {
      {platform::UserDataConvention::Xdg, "build-01", "build-01", home + "/Sync/quendrel"},
      {platform::UserDataConvention::LocalAppData, "O'Brien's PC", "O'Brien's PC",
       dir.file("OneDrive") + "\\quendrel"},
      {platform::UserDataConvention::Xdg, "", "laptop", home + "/Sync/quendrel"},
  };
  for (const Case& c : cases) {
    std::string text = compose_first_config({}, dir.file("q.db"), c.machine, c.convention);
    for (const char* key : {"# journal = ", "# host = "}) {
      // erase removes the "# " of the first match only. For journal, that is the platform example
      // line, since "# journal = false" comes after it.
      const std::size_t at = text.find(key);
      ASSERT_NE(at, std::string::npos) << key;
      text.erase(at, 2);
    }
    testing::write_file(dir.file("quendrel.toml"), text);
    Config config;
    ASSERT_TRUE(load_config(dir.file("quendrel.toml"), config)) << text;
    // journal_dir holds the expanded path. For example, HOME=/home/ann expects
    // /home/ann/Sync/quendrel.
    EXPECT_EQ(config.journal_dir, c.expected_folder) << c.machine;
    EXPECT_EQ(config.host, c.expected_host);
  }
  platform::unset_env("OneDrive");
}

TEST(FirstRunTest, NeverOverwritesAndCreatesTheDirectories) {
  testing::TempDir dir;
  // Both directories in the path do not exist yet, so the run must create them before writing.
  const std::string path = join(dir.path().string(), {"new", "dir", "quendrel.toml"});
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run_first_run(path, dir.file("q.db")), 0);
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("wrote a configuration to " + path + "\n"), std::string::npos) << said;
  // The host line is expected only when the machine has a name, just as run_first_run prints it
  // only then.
  if (const std::string machine = platform::machine_name(); !machine.empty()) {
    EXPECT_NE(said.find("journals record this machine as host \"" + machine + "\""), std::string::npos) << said;
  }
  const std::string written = testing::read_file(path);
  EXPECT_NE(written.find("[[source]]"), std::string::npos);

  // A user's own file now stands at the path. The second run must return 1, print exactly the
  // already-exists message, and leave the file's bytes unchanged.
  testing::write_file(path, "output = 'stdout'\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_first_run(path, dir.file("q.db")), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quendrel: " + path + " already exists; it was left as it is\n");
  EXPECT_EQ(testing::read_file(path), "output = 'stdout'\n");
}

}  // namespace
}  // namespace quendrel
