#include "cmd_module/terminal_requests.h"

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
