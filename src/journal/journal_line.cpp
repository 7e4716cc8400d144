/*
 * Converts a JournalEntry to one TAB-separated journal line and back, and builds session ids.
 * encode_journal_line writes the version mark, three number fields and five escaped text fields.
 * decode_journal_line splits a line into exactly nine fields, checks the mark, parses the numbers
 * and unescapes the text. append_escaped and unescape are inverses, so an encoded entry decodes
 * back to itself. new_session_id stands apart: it joins a sanitized shell name with the clock, the
 * process id and random bits, each written in base 36.
 */
#include "journal/journal_line.h"

#include <array>
#include <chrono>
#include <random>

#include "platform/machine.h"

namespace quendrel {
namespace {

constexpr char FIELD_SEPARATOR = '\t';
// The mark, three number fields and five text fields.
constexpr std::size_t FIELD_COUNT = 9;

// A raw TAB or LF never reaches the output, so splitting on TAB and LF stays exact. The backslash
// is escaped too: the two characters backslash and 't' become "\\\\t", which unescape reads back
// as backslash then 't', not as a TAB.
void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is kept, so "echo \\" keeps its
    // trailing backslash.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[i + 1]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      // An unknown escape keeps both characters, so "\\a" stays "\\a".
      default:
        out += '\\';
        out += text[i + 1];
    }
    // Skips the escaped character so that in "\\\\n" the second backslash does not start a "\\n".
    ++i;
  }
  return out;
}

void append_number(std::string& out, const std::optional<std::int64_t>& value) {
  if (value) out += std::to_string(*value);
}

// An empty field is unknown; otherwise decimal digits, with a leading '-' when `signed_field`.
// False for anything else and for a value beyond 64 bits.
bool parse_number(std::string_view field, bool signed_field, std::optional<std::int64_t>& out) {
  out.reset();
  if (field.empty()) return true;
  // Only a signed field may take a minus. In an unsigned field such as "-1000", the '-' fails the
  // digit check below.
  const bool negative = signed_field && field.front() == '-';
  if (negative) field.remove_prefix(1);
  // A lone "-" has no digits and is rejected.
  if (field.empty()) return false;
  // Accumulated as a negative number so that INT64_MIN fits.
  std::int64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    // Rejects the digit if value * 10 - digit would fall below INT64_MIN; division truncating
    // toward zero rounds the bound up. For "-9223372036854775809" the last step has value
    // -922337203685477580 and bound (INT64_MIN + 9) / 10 = -922337203685477579, so it fails.
    if (value < (INT64_MIN + digit) / 10) return false;
    value = value * 10 - digit;
  }
  if (!negative) {
    // INT64_MIN has no positive counterpart. "9223372036854775808" passes every digit check,
    // reaches exactly INT64_MIN and is rejected here.
    if (value == INT64_MIN) return false;
    value = -value;
  }
  out = value;
  return true;
}

// Digits are collected least significant first and then copied in reverse. Even 2^64 - 1 needs
// only 13 base-36 digits, and the do-while writes "0" for zero.
void append_base36(std::string& out, std::uint64_t value) {
  constexpr std::string_view DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz";
  char buffer[16];
  std::size_t n = 0;
  do {
    buffer[n++] = DIGITS[value % 36];
    value /= 36;
  } while (value != 0);
  while (n > 0) out += buffer[--n];
}

}  // namespace

std::string encode_journal_line(const JournalEntry& entry) {
  std::string line(JOURNAL_VERSION_MARK);
  line.reserve(64 + entry.cwd.size() + entry.command.size());
  line += FIELD_SEPARATOR;
  append_number(line, entry.start_ms);
  line += FIELD_SEPARATOR;
  append_number(line, entry.duration_ms);
  line += FIELD_SEPARATOR;
  append_number(line, entry.exit_status);
  // This order matches fields 4 to 8 as decode_journal_line reads them.
  for (const std::string* text : {&entry.host, &entry.session, &entry.shell, &entry.cwd, &entry.command}) {
    line += FIELD_SEPARATOR;
    append_escaped(line, *text);
  }
  line += '\n';
  return line;
}

std::optional<JournalEntry> decode_journal_line(std::string_view line) {
  // Only one CR is dropped, so "make\r\r" decodes to the command "make\r".
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::array<std::string_view, FIELD_COUNT> fields;
  // Takes the first eight fields, each up to its TAB; whatever follows is the ninth. Fewer than
  // eight TABs, as in "qj1" or "", gives nothing.
  for (std::size_t i = 0; i + 1 < FIELD_COUNT; ++i) {
    const std::size_t tab = line.find(FIELD_SEPARATOR);
    if (tab == std::string_view::npos) return std::nullopt;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  // A ninth TAB means ten fields, or two lines run together, and gives nothing.
  if (line.find(FIELD_SEPARATOR) != std::string_view::npos) return std::nullopt;
  fields[FIELD_COUNT - 1] = line;
  // The mark is compared byte for byte, so "QJ1" or a byte order mark before "qj1" gives nothing.
  if (fields[0] != JOURNAL_VERSION_MARK) return std::nullopt;

  JournalEntry entry;
  if (!parse_number(fields[1], /*signed_field=*/false, entry.start_ms) ||
      !parse_number(fields[2], /*signed_field=*/false, entry.duration_ms) ||
      !parse_number(fields[3], /*signed_field=*/true, entry.exit_status)) {
    return std::nullopt;
  }
  // Unescaping cannot turn a non-empty field into an empty one, so this rejects exactly an empty
  // ninth field.
  entry.command = unescape(fields[8]);
  if (entry.command.empty()) return std::nullopt;
  entry.host = unescape(fields[4]);
  entry.session = unescape(fields[5]);
  entry.shell = unescape(fields[6]);
  entry.cwd = unescape(fields[7]);
  return entry;
}

std::string new_session_id(std::string_view shell) {
  std::string id;
  for (char c : shell) {
    // Every other byte becomes one '_': "my shell/x" becomes "my_shell_x". An empty name becomes
    // "sh".
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    id += allowed ? c : '_';
  }
  if (id.empty()) id = "sh";
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  id += '-';
  append_base36(id, static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
  id += '-';
  append_base36(id, platform::current_process_id());
  id += '-';
  // random_device alone may be a fixed sequence on some runtimes: the clock's finest ticks
  // keep two sessions started at once apart even then.
  std::random_device device;
  // Two draws fill the high and low halves. The steady clock's raw tick count is XORed in, so ids
  // made in one millisecond by one process still differ.
  const std::uint64_t bits = (static_cast<std::uint64_t>(device()) << 32 | device()) ^
                             static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  append_base36(id, bits);
  return id;
}

}  // namespace quendrel
