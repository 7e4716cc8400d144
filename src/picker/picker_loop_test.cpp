#include "picker/picker_loop.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "picker/render_frame.h"

namespace quendrel {
namespace {

namespace vk = platform::vk;
using platform::KeyEvent;
using platform::WaitResult;

const std::string ENTER_SCREEN = "\x1b[?1049h\x1b[?25l";
const std::string LEAVE_SCREEN = "\x1b[?25h\x1b[?1049l";

const KeyEvent UP{vk::UP, 0};
const KeyEvent DOWN{vk::DOWN, 0};
const KeyEvent ENTER{vk::RETURN, '\r'};
const KeyEvent ESCAPE{vk::ESCAPE, 0x1B};
const KeyEvent BACKSPACE{vk::BACK, 0x08};
const KeyEvent CTRL_C{vk::KEY_C, 0x03};
const KeyEvent DELETE{vk::DELETE_KEY, 0};
const KeyEvent CTRL_D_WINDOWS{0x44, 0x04};  // the console's record: the D key, character 4
const KeyEvent CTRL_D_TERMINAL{vk::NONE, 0x04};  // the byte a terminal sends
const KeyEvent SHIFT{vk::SHIFT, 0};
const KeyEvent CTRL_S_WINDOWS{0x53, 0x13};  // the S key, character 19
const KeyEvent CTRL_S_TERMINAL{vk::NONE, 0x13};

KeyEvent typed(char c) { return KeyEvent{vk::NONE, static_cast<unsigned char>(c)}; }

KeyEvent typed_unicode(char32_t c) { return KeyEvent{vk::NONE, 0, c}; }

const platform::TerminalSize DEFAULT_SIZE{80, 24};

// One step of what the user, the terminal and the sync thread do: a key press, an input
// record that is no key press, a signal of the change event, or a new terminal size (told by
// a signal as on POSIX, or by an input record as on Windows). When the script runs out the
// wait fails.
struct Step {
  enum Kind { Key, NonKeyRecord, Change, ResizeSignal, ResizeRecord } kind;
  KeyEvent key{};
  platform::TerminalSize size{};
};
Step key(KeyEvent k) { return {Step::Key, k}; }
Step non_key_record() { return {Step::NonKeyRecord, {}}; }
Step change() { return {Step::Change, {}}; }
Step resize_signal(platform::TerminalSize size) { return {Step::ResizeSignal, {}, size}; }
Step resize_record(platform::TerminalSize size) { return {Step::ResizeRecord, {}, size}; }

class ScriptedConsole : public platform::Console {
 public:
  explicit ScriptedConsole(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {}

  void write(std::string_view bytes) override { writes.emplace_back(bytes); }

  WaitResult wait(const platform::Event* event) override {
    waited_on.push_back(event);
    if (steps_.empty()) return WaitResult::Failed;
    if (steps_.front().kind == Step::Change) {
      steps_.pop_front();
      if (on_change) on_change();
      return WaitResult::Event;
    }
    if (steps_.front().kind == Step::ResizeSignal) {
      terminal_size = steps_.front().size;
      steps_.pop_front();
      return WaitResult::Resized;
    }
    return WaitResult::Input;
  }

  std::optional<KeyEvent> read_key() override {
    const Step step = steps_.front();
    steps_.pop_front();
    if (step.kind == Step::ResizeRecord) terminal_size = step.size;
    if (step.kind != Step::Key) return std::nullopt;
    return step.key;
  }

  std::optional<platform::TerminalSize> size() override { return terminal_size; }

  std::optional<platform::TerminalSize> terminal_size = DEFAULT_SIZE;

  std::vector<std::string> writes;
  std::vector<const platform::Event*> waited_on;
  std::function<void()> on_change;  // lets a test store new history just before the signal

 private:
  std::deque<Step> steps_;
};

// Answers searches from a stored list of commands: a command matches when it contains the
// query and, under a filter mode, when it is listed in that mode; failed commands are left
// out when asked. Rows get ids 1, 2, 3... in the list's order. Records every call in order;
// a search under a filter other than the plain one is recorded with it.
class FakeBackend : public PickerBackend {
 public:
  explicit FakeBackend(std::vector<std::string> initial) : commands(std::move(initial)) {}

  std::vector<SearchResult> search(const std::string& query, SearchMode kind, const ListFilter& filter) override {
    std::string call = "search";
    if (filter != ListFilter{}) {
      call += "(" + std::string(filter_mode_word(filter.mode)) + (filter.hide_failed ? ",no failed" : "") + ")";
    }
    calls.push_back(call + ":" + query);
    kinds.push_back(kind);
    if (fail_searches) throw std::runtime_error("search failed");
    std::vector<SearchResult> results;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const std::string& cmd = commands[i];
      if (cmd.find(query) == std::string::npos) continue;
      if (filter.mode != FilterMode::All && modes[cmd].count(filter.mode) == 0) continue;
      if (filter.hide_failed && failed.count(cmd) > 0) continue;
      results.push_back({static_cast<std::int64_t>(i + 1), 0, "bash", cmd});
    }
    return results;
  }
  SearchMode search_mode() const override { return first_mode; }
  ListFilter initial_filter() const override { return first_filter; }
  FilterGap filter_gap(FilterMode mode) override {
    calls.push_back("gap:" + std::string(filter_mode_word(mode)));
    return mode == FilterMode::All ? FilterGap::None : gap;
  }
  bool outside_repository() const override { return false; }
  std::optional<CommandDetails> details(std::int64_t id) override {
    const auto it = details_of.find(id);
    if (it == details_of.end()) return std::nullopt;
    return it->second;
  }
  const std::string& host() const override { return this_host; }
  DetailsClock clock() override { return {}; }
  void request_sync() override { calls.push_back("request_sync"); }
  const platform::Event* change_event() override { return &event; }
  void reset_change_event() override { calls.push_back("reset"); }
  void forget(const std::string& cmd) override {
    calls.push_back("forget:" + cmd);
    std::erase(commands, cmd);
  }

  std::vector<std::string> commands;
  std::map<std::string, std::set<FilterMode>> modes;  // the filter modes that list a command
  std::set<std::string> failed;
  ListFilter first_filter;
  FilterGap gap = FilterGap::None;
  std::map<std::int64_t, CommandDetails> details_of;
  std::string this_host = "desk";
  std::vector<std::string> calls;
  std::vector<SearchMode> kinds;  // of each search
  SearchMode first_mode = SearchMode::Simple;  // the one the screen starts with
  bool fail_searches = false;
  platform::Event event;  // only its address matters here
};

std::vector<std::string> numbered(int count, const std::string& prefix = "cmd") {
  std::vector<std::string> commands;
  for (int i = 1; i <= count; ++i) commands.push_back(prefix + std::to_string(i));
  return commands;
}

struct Outcome {
  bool picked;
  std::string command;
};

Outcome run(ScriptedConsole& console, FakeBackend& backend, std::string_view initial_query = "") {
  std::string command = "untouched";
  const bool picked = run_picker_loop(console, backend, initial_query, command);
  return {picked, command};
}

// The frame the loop should have drawn for this state.
std::string frame(const std::string& query, const std::vector<std::string>& commands,
                  PickerCursor cursor, platform::TerminalSize size = DEFAULT_SIZE,
                  const std::string* delete_question = nullptr) {
  std::vector<SearchResult> results;
  for (const std::string& cmd : commands) results.push_back({0, 0, "bash", cmd});
  return build_frame({query, results, cursor, size, SearchMode::Simple, delete_question});
}

TEST(PickerLoop, StartsWithASearchThenTheSyncRequestThenTheFirstFrame) {
  FakeBackend backend({"git status", "ls", "git log"});
  ScriptedConsole console({key(ESCAPE)});
  const Outcome result = run(console, backend, "git");

  EXPECT_FALSE(result.picked);
  EXPECT_EQ(result.command, "untouched");
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"search:git", "request_sync"}));
  ASSERT_EQ(console.writes.size(), 3u);
  EXPECT_EQ(console.writes[0], ENTER_SCREEN);
  EXPECT_EQ(console.writes[1], frame("git", {"git status", "git log"}, {0, 0}));
  EXPECT_EQ(console.writes[2], LEAVE_SCREEN);
  ASSERT_FALSE(console.waited_on.empty());
  EXPECT_EQ(console.waited_on[0], &backend.event);
}

TEST(PickerLoop, EnterPicksTheSelectedCommand) {
  FakeBackend backend({"first", "second", "third"});
  ScriptedConsole console({key(DOWN), key(DOWN), key(ENTER)});
  const Outcome result = run(console, backend);

  EXPECT_TRUE(result.picked);
  EXPECT_EQ(result.command, "third");
  EXPECT_EQ(console.writes.back(), LEAVE_SCREEN);
}

TEST(PickerLoop, EveryWayOutWithoutAPickLeavesTheCommandAndRestoresTheScreen) {
  struct Case {
    const char* name;
    std::vector<std::string> commands;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"escape", {"ls"}, {key(ESCAPE)}},
      {"ctrl+c", {"ls"}, {key(CTRL_C)}},
      {"character 3 under another virtual key", {"ls"}, {key({vk::NONE, 0x03})}},
      {"enter on an empty list", {}, {key(ENTER)}},
      {"enter after typing emptied the list", {"ls"}, {key(typed('q')), key(ENTER)}},
      {"failed wait", {"ls"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBackend backend(c.commands);
    ScriptedConsole console(c.steps);
    const Outcome result = run(console, backend);
    EXPECT_FALSE(result.picked);
    EXPECT_EQ(result.command, "untouched");
    EXPECT_EQ(console.writes.front(), ENTER_SCREEN);
    EXPECT_EQ(console.writes.back(), LEAVE_SCREEN);
  }
}

TEST(PickerLoop, ScreenIsRestoredWhenASearchThrows) {
  FakeBackend backend({"ls"});
  ScriptedConsole console({key(typed('x'))});
  backend.fail_searches = true;
  std::string command;
  EXPECT_THROW(run_picker_loop(console, backend, "", command), std::runtime_error);
  EXPECT_EQ(console.writes.front(), ENTER_SCREEN);
  EXPECT_EQ(console.writes.back(), LEAVE_SCREEN);
}

TEST(PickerLoop, UpAtTheTopAndDownAtTheBottomStayButRedraw) {
  const std::vector<std::string> commands = {"a1", "a2", "a3"};
  FakeBackend backend(commands);
  ScriptedConsole console({key(UP), key(DOWN), key(DOWN), key(DOWN), key(ESCAPE)});
  run(console, backend);

  const std::vector<std::string> expected = {
      ENTER_SCREEN,
      frame("", commands, {0, 0}),
      frame("", commands, {0, 0}),  // up on the first row
      frame("", commands, {1, 0}),
      frame("", commands, {2, 0}),
      frame("", commands, {2, 0}),  // down on the last row
      LEAVE_SCREEN,
  };
  EXPECT_EQ(console.writes, expected);
}

TEST(PickerLoop, TheWindowFollowsTheSelection) {
  const std::vector<std::string> commands = numbered(30);
  FakeBackend backend(commands);
  std::vector<Step> steps(20, key(DOWN));
  steps.insert(steps.end(), 15, key(UP));
  steps.push_back(key(ENTER));
  ScriptedConsole console(steps);
  const Outcome result = run(console, backend);

  // 20 down: selection 20, window 6..20; 15 up: selection 5, window starts there.
  EXPECT_EQ(console.writes[1 + 20], frame("", commands, {20, 6}));
  EXPECT_EQ(console.writes[1 + 35], frame("", commands, {5, 5}));
  EXPECT_TRUE(result.picked);
  EXPECT_EQ(result.command, "cmd6");
}

TEST(PickerLoop, EditingSearchesAgainAndReturnsToTheFirstRow) {
  const std::vector<std::string> commands = {"git status", "git stash", "git log", "gist"};
  FakeBackend backend(commands);
  ScriptedConsole console({key(DOWN), key(DOWN), key(typed(' ')), key(DOWN), key(BACKSPACE),
                           key(ENTER)});
  const Outcome result = run(console, backend, "gi");

  EXPECT_EQ(backend.calls,
            (std::vector<std::string>{"search:gi", "request_sync", "search:gi ", "search:gi"}));
  // Typing a space: "gi " matches nothing, back at row 0; Backspace: row 0 again, although
  // the row selected before the edit still matched.
  EXPECT_EQ(console.writes[4], frame("gi ", {}, {0, 0}));
  EXPECT_EQ(console.writes[6], frame("gi", commands, {0, 0}));
  EXPECT_TRUE(result.picked);
  EXPECT_EQ(result.command, "git status");
}

// Ctrl+S goes round the kinds from the configured one; each change searches the query again,
// back on the first row, and the status line names the kind; later edits keep it.
TEST(PickerLoop, CtrlSChangesTheKindOfSearch) {
  const std::vector<std::string> commands = {"git status", "git stash", "git log"};
  FakeBackend backend(commands);
  backend.first_mode = SearchMode::TokenIndex;
  ScriptedConsole console({key(DOWN), key(CTRL_S_TERMINAL), key(DOWN), key(CTRL_S_WINDOWS), key(typed('t')),
                           key(CTRL_S_TERMINAL), key(ENTER)});
  const Outcome result = run(console, backend, "gi");

  EXPECT_EQ(backend.calls, (std::vector<std::string>{"search:gi", "request_sync", "search:gi", "search:gi",
                                                     "search:git", "search:git"}));
  EXPECT_EQ(backend.kinds, (std::vector<SearchMode>{SearchMode::TokenIndex, SearchMode::Simple, SearchMode::Fuzzy,
                                                    SearchMode::Fuzzy, SearchMode::TokenIndex}));
  std::vector<SearchResult> results;
  for (const std::string& cmd : commands) results.push_back({0, 0, "bash", cmd});
  const auto drawn = [&](std::string_view query, SearchMode mode, std::uint64_t selection) {
    return build_frame({query, results, {selection, 0}, DEFAULT_SIZE, mode});
  };
  ASSERT_EQ(console.writes.size(), 9u);  // enter, first frame, one per key but Enter, leave
  EXPECT_EQ(console.writes[1], drawn("gi", SearchMode::TokenIndex, 0));
  EXPECT_EQ(console.writes[3], drawn("gi", SearchMode::Simple, 0));
  EXPECT_NE(console.writes[3].find("--- 1/3 simple (Ctrl+S) "), std::string::npos);
  EXPECT_EQ(console.writes[5], drawn("gi", SearchMode::Fuzzy, 0));
  EXPECT_EQ(console.writes[6], drawn("git", SearchMode::Fuzzy, 0));
  EXPECT_EQ(console.writes[7], drawn("git", SearchMode::TokenIndex, 0));
  EXPECT_TRUE(result.picked);
  EXPECT_EQ(result.command, "git status");
}

TEST(PickerLoop, BackspaceOnAnEmptyQueryNeitherSearchesNorRedraws) {
  FakeBackend backend({"ls"});
  ScriptedConsole console({key(BACKSPACE), key(ESCAPE)});
  run(console, backend);

  EXPECT_EQ(backend.calls, (std::vector<std::string>{"search:", "request_sync"}));
  EXPECT_EQ(console.writes.size(), 3u);  // enter, first frame, leave
}

TEST(PickerLoop, KeysOutsideTheTableChangeNothing) {
  const std::vector<KeyEvent> ignored = {
      {vk::LEFT, 0},  {vk::RIGHT, 0},  {vk::SHIFT, 0}, {0x70, 0},  // F1
      {vk::TAB, '\t'}, {vk::NONE, 0},  {vk::NONE, 0x7F}, {vk::NONE, 0x80},
      {vk::NONE, 0xE9}, {vk::NONE, 0x0D}, {vk::NONE, 0x08}, {vk::NONE, 0x1B},  // look-alikes
      {vk::NONE, 0, 0x85}, {vk::NONE, 0, 0x9B},      // C1 controls typed as characters
      {vk::NONE, 0, 0xD800}, {vk::NONE, 0, 0x110000},  // no characters at all
  };
  for (const KeyEvent& k : ignored) {
    SCOPED_TRACE(::testing::Message() << "vk " << k.virtual_key << " char " << int{k.character});
    FakeBackend backend({"ls", "pwd"});
    ScriptedConsole console({key(DOWN), key(k), non_key_record(), key(ENTER)});
    const Outcome result = run(console, backend, "");

    EXPECT_EQ(backend.calls.size(), 2u);     // the first search and the sync request only
    EXPECT_EQ(console.writes.size(), 4u);    // enter, first frame, the move down, leave
    EXPECT_EQ(result.command, "pwd");        // the selection survived
  }
}

TEST(PickerLoop, RefreshKeepsTheRowNumberNotTheCommand) {
  FakeBackend backend(numbered(20, "old"));
  ScriptedConsole console({key(DOWN), key(DOWN), key(DOWN), change(), key(ENTER)});
  console.on_change = [&] {
    // Five new commands ranked above the old ones.
    std::vector<std::string> updated = numbered(5, "new");
    const std::vector<std::string> old = numbered(20, "old");
    updated.insert(updated.end(), old.begin(), old.end());
    backend.commands = updated;
  };
  const Outcome result = run(console, backend);

  EXPECT_EQ(backend.calls,
            (std::vector<std::string>{"search:", "request_sync", "reset", "search:"}));
  EXPECT_EQ(console.writes[5], frame("", backend.commands, {3, 0}));
  EXPECT_TRUE(result.picked);
  EXPECT_EQ(result.command, "new4");
}

TEST(PickerLoop, RefreshOntoAShorterListPullsTheSelectionUp) {
  FakeBackend backend(numbered(30));
  std::vector<Step> steps(25, key(DOWN));
  steps.push_back(change());
  steps.push_back(change());
  steps.push_back(key(ENTER));
  ScriptedConsole console(steps);
  int refreshes = 0;
  console.on_change = [&] {
    backend.commands = ++refreshes == 1 ? numbered(18) : std::vector<std::string>{};
  };
  const Outcome result = run(console, backend);

  EXPECT_EQ(console.writes[1 + 25], frame("", numbered(30), {25, 11}));
  EXPECT_EQ(console.writes[1 + 26], frame("", numbered(18), {17, 11}));
  EXPECT_EQ(console.writes[1 + 27], frame("", {}, {0, 0}));
  EXPECT_FALSE(result.picked);  // Enter on the now empty list
}

TEST(PickerLoop, QueryTakesPrintableCharactersOnly) {
  FakeBackend backend({});
  std::vector<Step> steps;
  for (const char c : std::string("a ~Z\x1f\x7f")) steps.push_back(key(typed(c)));
  steps.push_back(key(ESCAPE));
  ScriptedConsole console(steps);
  run(console, backend);

  EXPECT_EQ(backend.calls, (std::vector<std::string>{"search:", "request_sync", "search:a",
                                                     "search:a ", "search:a ~", "search:a ~Z"}));
}

TEST(PickerLoop, HomeEndAndPageKeysMoveOverTheList) {
  const std::vector<std::string> commands = numbered(40);
  FakeBackend backend(commands);
  ScriptedConsole console({key({vk::NEXT, 0}), key({vk::NEXT, 0}), key({vk::PRIOR, 0}),
                           key({vk::END, 0}), key({vk::NEXT, 0}), key({vk::HOME, 0}),
                           key({vk::PRIOR, 0}), key(ENTER)});
  console.terminal_size = platform::TerminalSize{80, 10};  // a window of 8 rows
  const Outcome result = run(console, backend);

  const platform::TerminalSize size{80, 10};
  const std::vector<std::string> expected = {
      ENTER_SCREEN,
      frame("", commands, {0, 0}, size),
      frame("", commands, {8, 1}, size),    // one window down
      frame("", commands, {16, 9}, size),
      frame("", commands, {8, 8}, size),    // one window up
      frame("", commands, {39, 32}, size),  // End: the last result
      frame("", commands, {39, 32}, size),  // no further
      frame("", commands, {0, 0}, size),    // Home: the first
      frame("", commands, {0, 0}, size),
      LEAVE_SCREEN,
  };
  EXPECT_EQ(console.writes, expected);
  EXPECT_EQ(result.command, "cmd1");
}

TEST(PickerLoop, TypedCharactersBeyondAsciiJoinTheQueryAndBackspaceTakesWholeOnes) {
  FakeBackend backend({"echo h\xc3\xa9llo w\xc3\xb6rld \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x8e\x89", "ls"});
  ScriptedConsole console({key(typed('w')), key(typed_unicode(U'\u00f6')), key(BACKSPACE),
                           key(typed_unicode(U'\u00f6')), key(typed_unicode(U'\U0001f389')),
                           key(BACKSPACE), key(typed_unicode(U'\u4f60')), key(BACKSPACE),
                           key(BACKSPACE), key(BACKSPACE), key(ENTER)});
  const Outcome result = run(console, backend);

  EXPECT_EQ(backend.calls,
            (std::vector<std::string>{"search:", "request_sync", "search:w", "search:w\xc3\xb6",
                                      "search:w", "search:w\xc3\xb6",
                                      "search:w\xc3\xb6\xf0\x9f\x8e\x89", "search:w\xc3\xb6",
                                      "search:w\xc3\xb6\xe4\xbd\xa0", "search:w\xc3\xb6",
                                      "search:w", "search:"}));
  EXPECT_TRUE(result.picked);
  EXPECT_EQ(result.command, "echo h\xc3\xa9llo w\xc3\xb6rld \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x8e\x89");
}

TEST(PickerLoop, ANewTerminalSizeRedrawsAtOnceAndKeepsTheSelectionInView) {
  const std::vector<std::string> commands = numbered(30);
  FakeBackend backend(commands);
  std::vector<Step> steps(12, key(DOWN));
  steps.push_back(resize_signal({60, 10}));        // POSIX: SIGWINCH
  steps.push_back(resize_record({60, 10}));        // the same size again: nothing to do
  steps.push_back(resize_record({100, 30}));       // Windows: a size record
  steps.push_back(key(ENTER));
  ScriptedConsole console(steps);
  const Outcome result = run(console, backend);

  ASSERT_EQ(console.writes.size(), 1 + 13 + 2 + 1u);
  EXPECT_EQ(console.writes[13], frame("", commands, {12, 0}));
  // 8 rows now: the selected row 12 is the window's last.
  EXPECT_EQ(console.writes[14], frame("", commands, {12, 5}, {60, 10}));
  EXPECT_EQ(console.writes[15], frame("", commands, {12, 5}, {100, 30}));
  EXPECT_EQ(result.command, "cmd13");
}

TEST(PickerLoop, DeleteAsksAndOnlyYDeletes) {
  const std::vector<std::string> commands = {"ls", "rm -rf /", "pwd"};
  struct Case {
    const char* name;
    KeyEvent ask;
    std::vector<KeyEvent> answer;  // the keys after the question, before a final Enter
    bool deleted;
    const char* picked;  // by the final Enter
  };
  const std::vector<Case> cases = {
      {"delete, y", DELETE, {typed('y')}, true, "pwd"},
      {"delete, Y", DELETE, {typed('Y')}, true, "pwd"},
      {"ctrl+d from the console, y", CTRL_D_WINDOWS, {typed('y')}, true, "pwd"},
      {"ctrl+d from a terminal, y", CTRL_D_TERMINAL, {typed('y')}, true, "pwd"},
      {"a modifier alone does not answer", DELETE, {SHIFT, typed('Y')}, true, "pwd"},
      {"n", DELETE, {typed('n')}, false, "rm -rf /"},
      {"escape closes the question, not the picker", DELETE, {ESCAPE}, false, "rm -rf /"},
      {"enter closes the question, not a pick", DELETE, {ENTER}, false, "rm -rf /"},
      {"ctrl+c closes the question only", DELETE, {CTRL_C}, false, "rm -rf /"},
      {"a moving key answers and does not move", DELETE, {DOWN}, false, "rm -rf /"},
      {"a typed key answers and is not typed", DELETE, {typed('x')}, false, "rm -rf /"},
      {"delete again answers no", DELETE, {DELETE}, false, "rm -rf /"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBackend backend(commands);
    std::vector<Step> steps = {key(DOWN), key(c.ask)};
    for (const KeyEvent& k : c.answer) steps.push_back(key(k));
    steps.push_back(key(ENTER));
    ScriptedConsole console(steps);
    const Outcome result = run(console, backend);

    const std::vector<std::string> searches_and_forgets = [&] {
      std::vector<std::string> out;
      for (const std::string& call : backend.calls) {
        if (call != "request_sync") out.push_back(call);
      }
      return out;
    }();
    // The answer is never typed into the query: the only search after the first one is the
    // list's refresh after a deletion.
    if (c.deleted) {
      EXPECT_EQ(searches_and_forgets, (std::vector<std::string>{"search:", "forget:rm -rf /", "search:"}));
    } else {
      EXPECT_EQ(searches_and_forgets, (std::vector<std::string>{"search:"}));
    }
    EXPECT_TRUE(result.picked);
    EXPECT_EQ(result.command, c.picked);
    // The question replaced the status line until it was answered.
    const std::string question = "rm -rf /";
    EXPECT_EQ(console.writes[3], frame("", commands, {1, 0}, DEFAULT_SIZE, &question));
  }
}

TEST(PickerLoop, TheQuestionIsAboutTheCommandItNamesAfterARefresh) {
  FakeBackend backend({"ls", "rm -rf /", "pwd"});
  ScriptedConsole console({key(DOWN), key(DELETE), change(), key(typed('y')), key(ESCAPE)});
  // New history ranked above: row 1 now holds another command.
  console.on_change = [&] { backend.commands.insert(backend.commands.begin(), "make"); };
  run(console, backend);

  EXPECT_EQ(backend.calls, (std::vector<std::string>{"search:", "request_sync", "reset", "search:",
                                                     "forget:rm -rf /", "search:"}));
  const std::string question = "rm -rf /";
  EXPECT_EQ(console.writes[4], frame("", {"make", "ls", "rm -rf /", "pwd"}, {1, 0}, DEFAULT_SIZE, &question));
  // Deleted: the row number stays, on the next command.
  EXPECT_EQ(console.writes[5], frame("", {"make", "ls", "pwd"}, {1, 0}));
}

TEST(PickerLoop, DeletingTheLastRowsEmptiesTheList) {
  FakeBackend backend({"only"});
  ScriptedConsole console({key(DELETE), key(typed('y')), key(DELETE), key(CTRL_D_TERMINAL), key(ENTER)});
  const Outcome result = run(console, backend);

  // With no row selected the delete keys do nothing; Enter on the empty list picks nothing.
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"search:", "request_sync", "forget:only", "search:"}));
  EXPECT_EQ(console.writes.size(), 5u);  // enter, first frame, question, empty list, leave
  EXPECT_EQ(console.writes[3], frame("", {}, {0, 0}));
  EXPECT_FALSE(result.picked);
}

TEST(PickerLoop, UnknownSizeDrawsAsEightyByTwentyFour) {
  FakeBackend backend({"ls"});
  ScriptedConsole console({key(ESCAPE)});
  console.terminal_size = std::nullopt;
  run(console, backend);
  EXPECT_EQ(console.writes[1], frame("", {"ls"}, {0, 0}, {80, 24}));
}

// Ctrl+R goes round the filter modes and Ctrl+X hides and shows failed commands: each
// searches again with the query as typed, from the first row, and the status line names the
// filter.
TEST(PickerLoop, CtrlRCyclesTheFilterModesAndCtrlXTheFailedCommands) {
  const KeyEvent CTRL_R{vk::NONE, 0x12};
  const KeyEvent CTRL_R_WINDOWS{0x52, 0x12};  // the console's record: the R key, character 18
  const KeyEvent CTRL_X{vk::NONE, 0x18};
  FakeBackend backend({"make", "make test", "make clean"});
  backend.modes = {{"make", {FilterMode::Directory, FilterMode::Repository, FilterMode::Host}},
                   {"make test", {FilterMode::Repository, FilterMode::Session, FilterMode::Host}},
                   {"make clean", {FilterMode::Host}}};
  backend.failed = {"make test"};
  ScriptedConsole console({key(DOWN), key(CTRL_R), key(CTRL_R_WINDOWS), key(CTRL_X), key(CTRL_R), key(CTRL_R),
                           key(CTRL_X), key(CTRL_R), key(ESCAPE)});
  run(console, backend, "make");
  EXPECT_EQ(backend.calls, (std::vector<std::string>{
                               "search:make", "request_sync", "search(directory):make", "search(repository):make",
                               "search(repository,no failed):make", "search(session,no failed):make",
                               "gap:session", "search(host,no failed):make", "search(host):make", "search:make"}));
  // The frames after the Down key, then after each key above.
  const auto status = [&](std::size_t frame) {
    const std::string& text = console.writes.at(frame + 2);
    const std::size_t start = text.find("\r\n") + 2;
    return text.substr(start, text.find("\r\n", start) - start);
  };
  const std::string expected[] = {
      "--- 2/3 simple (Ctrl+S) all (Ctrl+R) Del",
      "--- 1/1 simple (Ctrl+S) directory (Ctrl+R) Del",
      "--- 1/2 simple (Ctrl+S) repository (Ctrl+R) Del",
      // 80 columns leave out the delete keys here.
      "--- 1/1 simple (Ctrl+S) repository (Ctrl+R) failed hidden (Ctrl+X) ",
      "--- 0 results simple (Ctrl+S) session (Ctrl+R) failed hidden (Ctrl+X) ",
      "--- 1/2 simple (Ctrl+S) host (Ctrl+R) failed hidden (Ctrl+X) Del",
      "--- 1/3 simple (Ctrl+S) host (Ctrl+R) Del",
      "--- 1/3 simple (Ctrl+S) all (Ctrl+R) Del",
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(status(i).substr(0, expected[i].size()), expected[i]) << i;
  }
}

// The filter the backend gives is the first search's; an empty list under a filter mode says
// why on the status line when the mode has nothing to filter by or nothing has a context.
TEST(PickerLoop, TheFirstFilterAndWhyAModeListsNothing) {
  struct Case {
    FilterMode mode;
    FilterGap gap;
    std::string status;
  };
  const Case cases[] = {
      {FilterMode::Session, FilterGap::NothingToFilterBy,
       "--- 0 results simple (Ctrl+S) session: none known here (Ctrl+R) \r\n"},
      {FilterMode::Directory, FilterGap::NoContext,
       "--- 0 results simple (Ctrl+S) directory: nothing journaled yet (Ctrl+R) \r\n"},
      {FilterMode::Host, FilterGap::None, "--- 0 results simple (Ctrl+S) host (Ctrl+R) -"},
  };
  for (const Case& c : cases) {
    FakeBackend backend({"ls"});
    backend.first_filter = {c.mode, false};
    backend.gap = c.gap;
    ScriptedConsole console({key(ESCAPE)});
    run(console, backend);
    ASSERT_EQ(backend.calls.size(), 3u);
    EXPECT_EQ(backend.calls[0], "search(" + std::string(filter_mode_word(c.mode)) + "):");
    const std::string& frame_text = console.writes.at(1);
    EXPECT_NE(frame_text.find("\r\n" + c.status), std::string::npos) << frame_text;
  }
}

// The kind of search and the filter mode are changed apart: Ctrl+S keeps the filter, Ctrl+R
// and Ctrl+X keep the kind.
TEST(PickerLoop, TheKindAndTheFilterChangeApart) {
  const KeyEvent CTRL_R{vk::NONE, 0x12};
  const KeyEvent CTRL_X{vk::NONE, 0x18};
  FakeBackend backend({"make", "make test"});
  backend.first_mode = SearchMode::TokenIndex;
  backend.first_filter = {FilterMode::Directory, false};
  backend.modes = {{"make", {FilterMode::Directory, FilterMode::Repository}}, {"make test", {FilterMode::Repository}}};
  ScriptedConsole console({key(CTRL_S_TERMINAL), key(CTRL_R), key(CTRL_S_WINDOWS), key(CTRL_X), key(ESCAPE)});
  run(console, backend, "ma");
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"search(directory):ma", "request_sync", "search(directory):ma",
                                                     "search(repository):ma", "search(repository):ma",
                                                     "search(repository,no failed):ma"}));
  EXPECT_EQ(backend.kinds, (std::vector<SearchMode>{SearchMode::TokenIndex, SearchMode::Simple, SearchMode::Simple,
                                                    SearchMode::Fuzzy, SearchMode::Fuzzy}));
  const std::string& last = console.writes.at(5);
  EXPECT_NE(last.find("\r\n--- 1/2 fuzzy (Ctrl+S) repository (Ctrl+R) failed hidden (Ctrl+X) "), std::string::npos)
      << last;
}

// Each row shown carries its context: the details are asked once per row drawn, and again
// only when the list has changed.
TEST(PickerLoop, TheDetailsOfTheRowsShownAreAskedOnce) {
  FakeBackend backend({"make", "make test"});
  CommandDetails failed;
  failed.exit_status = 2;
  failed.host = "laptop";
  backend.details_of = {{2, failed}};
  ScriptedConsole console({key(DOWN), key(UP), key(ESCAPE)});
  run(console, backend);
  const std::string& first = console.writes.at(1);
  EXPECT_NE(first.find("  [bash@laptop !2] make test\r\n"), std::string::npos) << first;
  EXPECT_NE(first.find("\x1b[7m> [bash] make\x1b[0m"), std::string::npos) << first;
}

}  // namespace
}  // namespace quendrel
