#include "cmd_module/terminal_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendrel {
namespace {

using Kind = TerminalRequests::Piece::Kind;

// The pieces as one string: text as it is, each request as a marker.
std::string replay(const std::vector<TerminalRequests::Piece>& pieces) {
  std::string out;
  for (const auto& piece : pieces) {
    switch (piece.kind) {
      case Kind::Text: out += piece.text; break;
      case Kind::CursorQuery: out += "<Q>"; break;
      case Kind::KeyEventsOn: out += "<K+>"; break;
      case Kind::KeyEventsOff: out += "<K->"; break;
      case Kind::MouseModes: out += (piece.set ? "<M+" : "<M-") + piece.text + ">"; break;
    }
  }
  return out;
}

TEST(TerminalRequests, FindsEachRequestAndLeavesTheRestAsText) {
  const struct {
    std::string output;
    std::string pieces;
  } cases[] = {
      {"plain text", "plain text"},
      {"\x1b[?9001h\x1b[?1004h\x1b[6n", "<K+>\x1b[?1004h<Q>"},  // the pseudo console's first bytes
      {"a\x1b[6nb\x1b[6n", "a<Q>b<Q>"},
      {"\x1b[?9001l", "<K->"},
      {"\x1b[?25h\x1b[2J\x1b[6m\x1b[66n", "\x1b[?25h\x1b[2J\x1b[6m\x1b[66n"},  // look-alikes stay text
      {"\x1b[?9001hh", "<K+>h"},
      // Mouse modes are shown and reported; other private modes only shown.
      {"\x1b[?1000h\x1b[?1006h", "\x1b[?1000h<M+1000>\x1b[?1006h"},
      {"a\x1b[?1049;1003;1006hb\x1b[?1003l", "a\x1b[?1049;1003;1006h<M+1049;1003;1006>b\x1b[?1003l<M-1003>"},
      {"\x1b[?1002;h\x1b[?10020h\x1b[?1000x", "\x1b[?1002;h<M+1002;>\x1b[?10020h\x1b[?1000x"},
  };
  for (const auto& c : cases) {
    TerminalRequests requests;
    std::string got = replay(requests.scan(c.output));
    got += requests.flush();
    EXPECT_EQ(got, c.pieces) << testing::PrintToString(c.output);
  }
}

TEST(TerminalRequests, RequestCutBetweenChunksIsFound) {
  const std::string output = "prompt\x1b[?9001hC:\\>\x1b[6n\x1b[?25l\x1b[?1002;1006h\x1b";
  TerminalRequests whole;
  std::string expected = replay(whole.scan(output));
  expected += whole.flush();
  EXPECT_EQ(expected, "prompt<K+>C:\\><Q>\x1b[?25l\x1b[?1002;1006h<M+1002;1006>\x1b");
  for (std::size_t cut = 0; cut <= output.size(); ++cut) {
    TerminalRequests requests;
    std::string got = replay(requests.scan(output.substr(0, cut)));
    got += replay(requests.scan(output.substr(cut)));
    got += requests.flush();
    EXPECT_EQ(got, expected) << "cut at " << cut;
  }
}

TEST(TerminalRequests, HoldsBackOnlyWhatMayBeginARequest) {
  TerminalRequests requests;
  EXPECT_EQ(replay(requests.scan("ab\x1b[")), "ab");
  EXPECT_EQ(replay(requests.scan("1m")), "\x1b[1m");  // not a request after all: shown whole
  EXPECT_EQ(replay(requests.scan("x\x1b[?90")), "x");
  EXPECT_EQ(requests.flush(), "\x1b[?90");
  EXPECT_EQ(replay(requests.scan("\x1b[1;1H")), "\x1b[1;1H");
  // A private mode's digits that never end are not held back without bound.
  const std::string endless = "\x1b[?" + std::string(100, '1');
  EXPECT_EQ(replay(requests.scan(endless)), endless);
}

}  // namespace
}  // namespace quendrel
