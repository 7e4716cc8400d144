#include "store/secret_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/history_store.h"
#include "test_db.h"

namespace quendrel {
namespace {

using testing::history_rows;
using testing::query_int;
using testing::ScratchDb;

// One command per built-in pattern: none may be stored.
const char* const HOLDS_A_SECRET[] = {
    "aws configure set aws_access_key_id AKIAIOSFODNN7EXAMPLE",
    "echo ASIAY34FZKBOKMUTVV7A | pbcopy",
    "git clone https://ghp_0123456789abcdefghijABCDEFGHIJ012345@github.com/a/b",
    "gh auth login --with-token <<< gho_0123456789abcdefghijABCDEFGHIJ012345",
    "echo ghu_0123456789abcdefghijABCDEFGHIJ012345",
    "echo ghs_0123456789abcdefghijABCDEFGHIJ012345",
    "echo ghr_0123456789abcdefghijABCDEFGHIJ012345",
    "curl -H 'Authorization: Bearer github_pat_11ABCDEFG0123456789_abcdefghijklmnop' api",
    "curl --header 'PRIVATE-TOKEN: glpat-abcdefghij0123456789' gitlab",
    "curl -d token=xoxb-1234567890-abcdefghij slack.com/api",
    "SLACK=xoxp-1234567890-abcdefghij ./notify",
    "stripe listen --api-key sk_live_4eC39HqLyjWDarjtT1zdp7dc",
    "echo rk_live_4eC39HqLyjWDarjtT1zdp7dc",
    "npm config set //registry/:_authToken npm_0123456789abcdefghijABCDEFGHIJ012345",
    "printf '%s' '-----BEGIN RSA PRIVATE KEY-----' > id",
    "echo -----BEGIN OPENSSH PRIVATE KEY----- >> key",
    "PASSWORD=hunter2 ./deploy",
    "mysql --password=hunter2 db",
    "export API_KEY=abc123",
    "kubectl login --token=abc.def.ghi",
    "DB_PASSWD='x y' psql",
    "AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI aws s3 ls",
    "export OPENAI_APIKEY=sk-abc",
    "curl -F api-key=abc host",
};

// Near misses: they look like the patterns but hold no credential, and are stored.
const char* const NO_SECRET[] = {
    "echo AKIA",
    "echo AKIAIOSFODNN7EXAMP",              // too short for a key id
    "echo XAKIAIOSFODNN7EXAMPLE",           // inside a longer word
    "git log --token-filter",
    "export PATH=$HOME/bin:$PATH",
    "export GITHUB_TOKEN=$(pass show github)",  // taken from elsewhere, not written out
    "PASSWORD= ./prompt",
    "grep -r password src/",
    "echo ghp_short",
    "npm_config_cache=/tmp npm ci",
    "echo -----BEGIN CERTIFICATE-----",
    "ssh-keygen -t ed25519 -f ~/.ssh/id",
    "sk_test_abcdefghijklmnop1234 run",
    "xox-a-1234567890",
};

TEST(SecretFilter, BuiltInPatternsAndNearMisses) {
  const SecretFilter filter = SecretFilter::builtin();
  for (const char* cmd : HOLDS_A_SECRET) EXPECT_TRUE(filter.matches(cmd)) << cmd;
  for (const char* cmd : NO_SECRET) EXPECT_FALSE(filter.matches(cmd)) << cmd;
}

TEST(SecretFilter, UserPatternsAndSwitchingOff) {
  const std::optional<SecretFilter> user = SecretFilter::make({true, {"^vault write", "internal\\.corp"}});
  ASSERT_TRUE(user);
  EXPECT_TRUE(user->matches("vault write secret/x value=1"));
  EXPECT_TRUE(user->matches("ssh build.internal.corp"));
  EXPECT_FALSE(user->matches("echo vault write"));
  EXPECT_TRUE(user->matches("PASSWORD=x run"));

  // Off: the built-in patterns go, the user's own stay.
  const std::optional<SecretFilter> off = SecretFilter::make({false, {"^vault write"}});
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->matches("PASSWORD=x run"));
  EXPECT_TRUE(off->matches("vault write a"));
  const std::optional<SecretFilter> none = SecretFilter::make({false, {}});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->enabled());
  EXPECT_FALSE(none->matches("export API_KEY=abc123"));

  // Settings that remove different commands hash differently.
  EXPECT_NE(user->settings_hash(), off->settings_hash());
  EXPECT_NE(off->settings_hash(), none->settings_hash());
  EXPECT_NE(none->settings_hash(), SecretFilter::builtin().settings_hash());
  EXPECT_EQ(SecretFilter::builtin().settings_hash(), SecretFilter::make({})->settings_hash());

  std::string error;
  EXPECT_FALSE(SecretFilter::make({true, {"ok", "(unclosed"}}, &error));
  EXPECT_EQ(error.rfind("(unclosed: ", 0), 0u) << error;
}

std::vector<HistoryRecord> batch(const std::vector<std::string>& cmds) {
  std::vector<HistoryRecord> out;
  std::int64_t ts = 100;
  for (const std::string& cmd : cmds) out.push_back(make_record(ts++, cmd));
  return out;
}

std::vector<std::string> stored_commands(ScratchDb& scratch) {
  std::vector<std::string> out;
  for (const testing::StoredRow& row : history_rows(scratch.db())) out.push_back(row.cmd);
  return out;
}

TEST(SecretFilter, IngestLeavesSecretsOutButMovesTheAnchorPastThem) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  ASSERT_TRUE(store.apply_secret_filter(SecretFilter::builtin()));
  const auto records = batch({"ls", "export API_KEY=abc123", "make", "mysql --password=x"});
  EXPECT_EQ(store.ingest_records("bash", records, {}), 2u);
  EXPECT_EQ(stored_commands(scratch), (std::vector<std::string>{"ls", "make"}));
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM cmd_tokens WHERE token IN ('api_key', 'abc123', 'password')"), 0);
  // The newest record is a skipped one and still heads the anchor.
  EXPECT_EQ(store.load_anchor("bash"),
            (std::vector<std::int64_t>{records[3].cmd_hash, records[2].cmd_hash, records[1].cmd_hash}));

  // A batch of secrets only stores nothing and still moves the anchor.
  const auto only = batch({"PASSWORD=a b"});
  EXPECT_EQ(store.ingest_records("zsh", only, {}), 0u);
  EXPECT_EQ(store.load_anchor("zsh"), (std::vector<std::int64_t>{only[0].cmd_hash}));
}

TEST(SecretFilter, StoredRowsAreCheckedAgainWhenTheSettingsChange) {
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  ASSERT_TRUE(store.apply_secret_filter(*SecretFilter::make({false, {}})));
  ASSERT_EQ(store.ingest_records("bash", batch({"ls", "export API_KEY=abc123", "vault write x", "make"}), {}), 4u);

  // Turned on: the stored secret and its token rows go, the rest stays as it was.
  const std::int64_t tokens_before = query_int(scratch.db(), "SELECT COUNT(*) FROM cmd_tokens");
  ASSERT_TRUE(store.apply_secret_filter(SecretFilter::builtin()));
  EXPECT_EQ(stored_commands(scratch), (std::vector<std::string>{"ls", "vault write x", "make"}));
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM cmd_tokens WHERE history_id = 2"), 0);
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM cmd_tokens"), tokens_before - 3);  // export api_key abc123

  // A user pattern added later: checked again once.
  ASSERT_TRUE(store.apply_secret_filter(*SecretFilter::make({true, {"^vault "}})));
  EXPECT_EQ(stored_commands(scratch), (std::vector<std::string>{"ls", "make"}));

  // The same settings again do not read the history again.
  testing::StatementCounter reads(scratch.connection(), "FROM history");
  ASSERT_TRUE(store.apply_secret_filter(*SecretFilter::make({true, {"^vault "}})));
  EXPECT_EQ(reads.take(), 0);
}

TEST(SecretFilter, AStoredSecretWithALongTokenLeavesNoTokenRowBehind) {
  // The index keeps a cut prefix of a long token: the removal must look for that, or the
  // secret's first bytes stay searchable.
  ScratchDb scratch;
  HistoryStore& store = scratch.store();
  ASSERT_TRUE(store.apply_secret_filter(*SecretFilter::make({false, {}})));
  const std::string blob = "eyJ" + std::string(400, 'k');
  ASSERT_EQ(store.ingest_records("bash", batch({"ls", "curl -H 'Authorization: Bearer " + blob + "'"}), {}), 2u);
  ASSERT_TRUE(store.apply_secret_filter(*SecretFilter::make({true, {"Bearer "}})));
  EXPECT_EQ(stored_commands(scratch), (std::vector<std::string>{"ls"}));
  EXPECT_EQ(query_int(scratch.db(), "SELECT COUNT(*) FROM cmd_tokens WHERE history_id <> 1"), 0);
}

}  // namespace
}  // namespace quendrel
