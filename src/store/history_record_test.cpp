#include "store/history_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendrel {
namespace {

using namespace std::string_literals;

TEST(CommandHash, MatchesReferenceValues) {
  // Stored hashes are the database format: they must never drift between builds.
  struct Case {
    std::int64_t ts;
    std::string cmd;
    std::int64_t expected;
  };
  const Case cases[] = {
      {0, "abc", -6115645459167705749},
      {0, "", -6284781860667377211},  // the offset basis run through eight zero bytes
      {1, "abc", -5328999825840153748},
      {256, "abc", 8750480704381663518},  // a different byte of the timestamp than ts 1
      {-1, "ls -la", -2840169415331299696},
      {1700000000, "git status", 6589782068946658576},
      {0, "caf\xc3\xa9", -8742888061894594455},  // bytes above 127 taken as unsigned
      {0, "a\0b"s, -6148306452077279854},        // an embedded NUL is part of the command
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_hash(c.ts, c.cmd), c.expected) << "ts=" << c.ts << " cmd=" << c.cmd;
  }
}

TEST(CommandHash, MakeRecordFillsTheHash) {
  const HistoryRecord record = make_record(42, "make test");
  EXPECT_EQ(record.ts, 42);
  EXPECT_EQ(record.cmd, "make test");
  EXPECT_EQ(record.cmd_hash, command_hash(42, "make test"));
  EXPECT_NE(make_record(43, "make test").cmd_hash, record.cmd_hash);
}

TEST(TokenizeCommand, SplitsLowersAndKeepsOrder) {
  struct Case {
    std::string cmd;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"Git Commit -m \"Fix: x\"", {"git", "commit", "m", "fix", "x"}},
      {"echo echo", {"echo", "echo"}},
      {"", {}},
      {" \t-/:;=\\|\"'()\r\n", {}},  // all fifteen separators, nothing else
      {"a\tb\nc\rd e\"f'g(h)i-j/k:l;m=n\\o|p",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p"}},
      {"cat a.txt,b&c<d>e*$HOME_x+y", {"cat", "a.txt,b&c<d>e*$home_x+y"}},
      {"--force--", {"force"}},
      {"\xc3\x84RGER caf\xc3\x89 ABC", {"\xc3\x84rger", "caf\xc3\x89", "abc"}},  // only ASCII letters change
      {"x\0Y"s, {"x\0y"s}},
      {"ls -la /tmp", {"ls", "la", "tmp"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> tokens;
    tokenize_command(c.cmd, tokens);
    EXPECT_EQ(tokens, c.tokens) << "command: " << c.cmd;
  }
}

TEST(TokenizeCommand, ClearsTheOutputFirst) {
  std::vector<std::string> tokens = {"stale", "tokens"};
  tokenize_command("ls", tokens);
  EXPECT_EQ(tokens, std::vector<std::string>{"ls"});
  tokenize_command("--", tokens);
  EXPECT_TRUE(tokens.empty());
}

}  // namespace
}  // namespace quendrel
