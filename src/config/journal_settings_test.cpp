/*
 * Checks journal_directory and host_name against settings loaded from real TOML files and against
 * a default Config. The folder cases use the relative database path data/quendrel.db, so the
 * default folder is data/journal, joined with the native separator.
 */
#include "config/journal_settings.h"

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/paths.h"
#include "test_support.h"

namespace quendrel {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(JournalSettings, KeysSwitchMoveOrKeepTheFolder) {
  TempDir dir;
  const std::string conf = dir.file("quendrel.toml");
  ScopedEnv shared("QTEST_SYNC", "S");
  ScopedEnv unset("QTEST_UNSET", std::nullopt);
  const std::string sep(1, platform::PATH_SEPARATOR);
  const std::string db = "data" + sep + "quendrel.db";
  const std::string beside_db = "data" + sep + "journal";
  struct Case {
    const char* toml;
    std::optional<std::string> folder;
    const char* host;
  };
  // An empty or unexpandable journal path, a number and a [journal] table each leave the folder
  // beside the database. host = 7 leaves config.host empty, which the test reads directly rather
  // than through host_name.
  const Case cases[] = {
      {"", beside_db, ""},
      {"journal = true", beside_db, ""},
      {"journal = false\nhost = 'laptop'", std::nullopt, "laptop"},
      {"journal = '$QTEST_SYNC/journals'", "S/journals", ""},
      {"journal = ''", beside_db, ""},
      {"journal = '$QTEST_UNSET/journals'", beside_db, ""},
      {"journal = 0\nhost = 7", beside_db, ""},
      {"[journal]\npath = '/x'", beside_db, ""},
      {"host = 'build server'", beside_db, "build server"},
  };
  for (const Case& c : cases) {
    testing::write_file(conf, c.toml);
    Config config;
    ASSERT_TRUE(load_config(conf, config)) << c.toml;
    EXPECT_EQ(journal_directory(config, db), c.folder) << c.toml;
    EXPECT_EQ(config.host, c.host) << c.toml;
  }
}

TEST(JournalSettings, DefaultFolderSitsBesideTheDatabase) {
  const Config config;
  // A bare file name has an empty parent, so the folder comes out as the relative name "journal".
  EXPECT_EQ(journal_directory(config, "quendrel.db"), "journal");
#ifdef _WIN32
  EXPECT_EQ(journal_directory(config, "C:\\q\\quendrel.db"), "C:\\q\\journal");
  EXPECT_EQ(journal_directory(config, "C:\\quendrel.db"), "C:\\journal");
#else
  EXPECT_EQ(journal_directory(config, "/home/u/.local/share/quendrel/quendrel.db"),
            "/home/u/.local/share/quendrel/journal");
  EXPECT_EQ(journal_directory(config, "/quendrel.db"), "/journal");
#endif
}

TEST(JournalSettings, HostNameFallsBackToTheMachineName) {
  Config config;
  EXPECT_EQ(host_name(config), platform::machine_name());
  // Backs up the first check: if machine_name returned empty, host_name would also give "" and
  // that comparison would prove nothing.
  EXPECT_FALSE(platform::machine_name().empty());  // every machine the tests run on has one
  config.host = "desk";
  EXPECT_EQ(host_name(config), "desk");
}

}  // namespace
}  // namespace quendrel
