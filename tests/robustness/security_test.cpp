// Outside text never turns into SQL, and libraries come only from where the program lives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "locations/locations.h"
#include "modules/module_host.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "search/search_history.h"
#include "store/history_store.h"
#include "store/test_db.h"
#include "sync/sync_source.h"
#include "test_support.h"

namespace quendrel {
namespace {

namespace fs = std::filesystem;
using testing::query_int;
using testing::ScratchDb;
using testing::TempDir;
using testing::write_file;

// Source names and commands that would change the meaning of a statement built by splicing.
TEST(Security, QuotesAndSqlAreStoredAndFoundVerbatim) {
  const std::vector<std::string> commands = {
      "'; DROP TABLE history; --",
      "echo \"'); DELETE FROM anchor; --\"",
      "grep -E '%_' x\" OR 1=1 --",
      "printf '\\'; SELECT * FROM cmd_tokens;",
  };
  const std::string source_name = "o'brien\"; DROP TABLE anchor; --";
  TempDir dir;
  ScratchDb db;
  std::string file;
  for (const auto& c : commands) file += c + "\n";
  const SourceSpec source{source_name, HistoryFormat::Plain, dir.file("h")};
  write_file(source.path, file);
  const std::atomic<bool> cancel{false};
  ASSERT_EQ(sync_source(db.store(), source, cancel), commands.size());
  EXPECT_EQ(testing::anchor_of(db.connection(), source_name).size(), ANCHOR_SIZE);

  Connection reader;
  ASSERT_TRUE(reader.open(db.path(), Access::ReadOnly));
  for (SearchMode mode : {SearchMode::Simple, SearchMode::TokenIndex}) {
    for (const auto& cmd : commands) {
      SCOPED_TRACE(cmd);
      // The whole command, and its SQL-looking part alone, as the query.
      for (const std::string& query : {cmd, cmd.substr(cmd.find_first_of("'\""))}) {
        const auto results = search_history(reader, query, 50, mode);
        const auto hit = std::find_if(results.begin(), results.end(),
                                      [&](const SearchResult& r) { return r.cmd == cmd; });
        ASSERT_NE(hit, results.end()) << "mode " << static_cast<int>(mode) << " query " << query;
        EXPECT_EQ(hit->source, source_name);
      }
    }
  }
  EXPECT_EQ(query_int(db.connection(), "SELECT COUNT(*) FROM history"),
            static_cast<std::int64_t>(commands.size()));
  EXPECT_EQ(query_int(db.connection(), "SELECT COUNT(*) FROM anchor"), 3);
}

// A module planted in the current directory, or reached by a relative path, is never loaded:
// only the executable's own directory is looked in.
TEST(Security, ModulesLoadOnlyFromTheExecutablesDirectory) {
  const std::string real = platform::join_path(
      executable_dir().value, std::string("quendrel_testmod") + platform::MODULE_SUFFIX).value;
  ASSERT_TRUE(fs::exists(real)) << real;
  TempDir dir;
  const std::string planted_name = std::string("quendrel_planted") + platform::MODULE_SUFFIX;
  fs::copy_file(real, dir.file(planted_name));
  fs::create_directory(dir.path() / "sub");
  fs::copy_file(real, (dir.path() / "sub" / planted_name).string());

  const fs::path saved = fs::current_path();
  fs::current_path(dir.path() / "sub");
  ::testing::internal::CaptureStderr();
  for (const char* name : {"planted", "../planted", "..\\planted", "sub/planted", "./planted",
                           "C:planted", "planted.", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run_module(name, 0, nullptr), 1);
  }
  const std::string errors = ::testing::internal::GetCapturedStderr();
  fs::current_path(saved);
  // Names with a path in them were refused before any loading.
  EXPECT_NE(errors.find("invalid module name '../planted'"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("failed to load ../"), std::string::npos) << errors;

  platform::SharedLibrary library;
  EXPECT_FALSE(library.load(planted_name));  // a bare name would be searched for
  EXPECT_FALSE(library.load("../" + planted_name));
}

}  // namespace
}  // namespace quendrel
