#include "cmd_module/terminal_requests.h"

#include <algorithm>

#include "platform/console_mouse.h"

namespace quendrel {

namespace {

using Kind = TerminalRequests::Piece::Kind;

struct Request {
  std::string_view bytes;
  Kind kind;
};
constexpr Request REQUESTS[] = {
    {TerminalRequests::CURSOR_QUERY, Kind::CursorQuery},
    {TerminalRequests::KEY_EVENTS_ON, Kind::KeyEventsOn},
    {TerminalRequests::KEY_EVENTS_OFF, Kind::KeyEventsOff},
};

// A private-mode request "ESC [ ? digits;... h|l" at the start of `rest`: Complete with its
// length, Partial when `rest` ends before it could, None when it is something else.
struct PrivateMode {
  enum class Found { None, Partial, Complete } found = Found::None;
  std::size_t length = 0;
  std::string_view params;
  bool set = false;
};

PrivateMode private_mode(std::string_view rest) {
  constexpr std::string_view INTRO = "\x1b[?";
  PrivateMode partial;
  partial.found = PrivateMode::Found::Partial;
  if (rest.size() < INTRO.size()) return INTRO.starts_with(rest) ? partial : PrivateMode{};
  if (!rest.starts_with(INTRO)) return {};
  std::size_t at = INTRO.size();
  while (at < rest.size() && ((rest[at] >= '0' && rest[at] <= '9') || rest[at] == ';')) ++at;
  // Longer than any real request: not held back any further, whatever follows.
  constexpr std::size_t LONGEST = 64;
  if (at > LONGEST) return {};
  if (at == rest.size()) return partial;
  if (rest[at] != 'h' && rest[at] != 'l') return {};
  return {PrivateMode::Found::Complete, at + 1, rest.substr(INTRO.size(), at - INTRO.size()), rest[at] == 'h'};
}

// Whether the request names a mouse tracking mode at all (a reset too): read by the one
// parser of those modes.
bool names_mouse_tracking(std::string_view params) {
  return platform::mouse_tracking_after(platform::MouseTracking::Off, params, /*set=*/true) !=
         platform::MouseTracking::Off;
}

}  // namespace

std::vector<TerminalRequests::Piece> TerminalRequests::scan(std::string_view chunk) {
  std::string data = std::move(held_);
  held_.clear();
  data.append(chunk);
  std::vector<Piece> pieces;
  const auto text = [&pieces](std::string_view run) {
    if (run.empty()) return;
    if (!pieces.empty() && pieces.back().kind == Kind::Text)
      pieces.back().text.append(run);
    else
      pieces.push_back({Kind::Text, std::string(run)});
  };
  const std::string_view all = data;
  std::size_t shown = 0;  // bytes of `all` already in pieces
  for (std::size_t at = all.find('\x1b'); at != std::string_view::npos; at = all.find('\x1b', at + 1)) {
    const std::string_view rest = all.substr(at);
    bool matched = false;
    bool may_begin = false;
    for (const Request& request : REQUESTS) {
      if (rest.starts_with(request.bytes)) {
        text(all.substr(shown, at - shown));
        pieces.push_back({request.kind, {}});
        shown = at + request.bytes.size();
        at = shown - 1;
        matched = true;
        break;
      }
      if (rest.size() < request.bytes.size() && request.bytes.starts_with(rest)) may_begin = true;
    }
    if (!matched) {
      const PrivateMode mode = private_mode(rest);
      if (mode.found == PrivateMode::Found::Partial) may_begin = true;
      if (mode.found == PrivateMode::Found::Complete && names_mouse_tracking(mode.params)) {
        // Shown as it came (a terminal hosting this console follows it too), then reported.
        text(all.substr(shown, at + mode.length - shown));
        pieces.push_back({Kind::MouseModes, std::string(mode.params), mode.set});
        shown = at + mode.length;
        at = shown - 1;
        continue;
      }
    }
    if (!matched && may_begin) {
      text(all.substr(shown, at - shown));
      held_.assign(rest);
      return pieces;
    }
  }
  text(all.substr(shown));
  return pieces;
}

std::string TerminalRequests::flush() {
  std::string held = std::move(held_);
  held_.clear();
  return held;
}

}  // namespace quendrel
