#include "journal/directory_key.h"

#include <vector>

#include "platform/paths.h"
#include "platform/utf8.h"

namespace quendrel {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_separator(char c) { return c == '/' || c == '\\'; }

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// PowerShell names a location with its provider: "Microsoft.PowerShell.Core\FileSystem::C:\x"
// or "FileSystem::C:\x".
std::string_view without_one_provider(std::string_view path) {
  const std::size_t colons = path.find("::");
  if (colons == std::string_view::npos) return path;
  const std::string_view provider = path.substr(0, colons);
  constexpr std::string_view FILE_SYSTEM = "filesystem";
  if (provider.size() < FILE_SYSTEM.size() ||
      !starts_with_nocase(provider.substr(provider.size() - FILE_SYSTEM.size()), FILE_SYSTEM)) {
    return path;
  }
  // Only a module name may stand before it, as in Microsoft.PowerShell.Core\FileSystem.
  std::string_view module = provider.substr(0, provider.size() - FILE_SYSTEM.size());
  if (!module.empty()) {
    if (module.size() < 2 || module.back() != '\\') return path;
    module.remove_suffix(1);
    for (const char c : module) {
      if (!is_letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return path;
    }
  }
  return path.substr(colons + 2);
}

std::string_view without_provider(std::string_view path) {
  for (std::string_view shorter = without_one_provider(path); shorter.size() < path.size();
       shorter = without_one_provider(path)) {
    path = shorter;
  }
  return path;
}

// "/x" or "/x/..." with a single letter x: a drive as MSYS spells it.
bool msys_drive_at(std::string_view path, std::size_t at) {
  return path.size() > at + 1 && path[at] == '/' && is_letter(path[at + 1]) &&
         (path.size() == at + 2 || path[at + 2] == '/');
}

// Windows lower-cases names case-insensitively through its own table; the letters of the
// scripts most names use (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic) are folded here.
char32_t fold(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(lower(static_cast<char>(c)));
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  if (c >= 0x100 && c <= 0x17F) {
    // Pairs of capital (even) and small (odd), shifted by one in 0x139-0x148 and 0x179-0x17E.
    const bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (shifted ? (c % 2 == 1) : (c % 2 == 0)) return c + 1;
    return c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

std::string fold_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    platform::Utf8Char ch;
    if (platform::decode_utf8(text, ch) != platform::Utf8Status::Valid) {
      out += text.front();  // not UTF-8: kept as the byte it is
      text.remove_prefix(1);
      continue;
    }
    platform::append_utf8(out, fold(ch.code_point));
    text.remove_prefix(ch.length);
  }
  return out;
}

// Appends the segments of `rest`, a path below a root, to `segments`: empty and "." segments
// dropped, ".." taking the one before it (above the root is the root).
void add_segments(std::string_view rest, std::vector<std::string_view>& segments, bool windows) {
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !(rest[end] == '/' || (windows && rest[end] == '\\'))) ++end;
    const std::string_view segment = rest.substr(0, end);
    rest.remove_prefix(end == rest.size() ? end : end + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
}

std::string joined_key(std::string root, const std::vector<std::string_view>& segments) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) root += '\\';
    root.append(segments[i]);
  }
  return fold_case(root);
}

std::string windows_key(std::string_view path, PathStyle ambiguous_as) {
  std::vector<std::string_view> segments;
  std::string_view drive_rest;
  char drive = 0;
  if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') {
    drive = path[0];
    drive_rest = path.substr(2);
  } else if (starts_with_nocase(path, "/cygdrive/") && msys_drive_at(path, 9)) {
    drive = path[10];
    drive_rest = path.substr(11);
  } else if (ambiguous_as == PathStyle::Windows && msys_drive_at(path, 0)) {
    drive = path[1];
    drive_rest = path.substr(2);
  }
  if (drive != 0) {
    add_segments(drive_rest, segments, /*windows=*/true);
    return joined_key({lower(drive), ':', '\\'}, segments);
  }
  // UNC: the server and the share are the root, which ".." never leaves. A server named "?"
  // or "." is a device path: "\\?\C:\x", "\\.\C:\x", "\\?\UNC\server\share\x".
  std::size_t at = 0;
  const auto skip_separators = [&] {
    while (at < path.size() && is_separator(path[at])) ++at;
  };
  const auto next_part = [&] {
    const std::size_t begin = at;
    while (at < path.size() && !is_separator(path[at])) ++at;
    const std::string_view part = path.substr(begin, at - begin);
    skip_separators();
    return part;
  };
  skip_separators();
  const std::string_view server = next_part();
  if (server == "?" || server == ".") {
    const std::string_view device = path.substr(at);
    if (starts_with_nocase(device, "UNC") && (device.size() == 3 || is_separator(device[3]))) {
      return windows_key("\\\\" + std::string(device.substr(3)), PathStyle::Windows);
    }
    return windows_key(device, PathStyle::Windows);
  }
  std::string root = "\\\\";
  root.append(server);
  if (const std::string_view share = next_part(); !share.empty()) {
    root += '\\';
    root.append(share);
  }
  add_segments(path.substr(at), segments, /*windows=*/true);
  if (!segments.empty()) root += '\\';
  return joined_key(std::move(root), segments);
}

// REQUIRES: an absolute path.
std::string posix_key(std::string_view path) {
  std::vector<std::string_view> segments;
  add_segments(path, segments, /*windows=*/false);
  std::string key = "/";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) key += '/';
    key.append(segments[i]);
  }
  return key;
}

// Keys of Windows directories start with a drive or with two backslashes; POSIX keys never do.
bool is_windows_key(std::string_view key) {
  return (key.size() >= 2 && key[1] == ':') || key.rfind("\\\\", 0) == 0;
}

// The style of a path without a provider prefix.
PathStyle style_of(std::string_view path, PathStyle ambiguous_as) {
  if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') return PathStyle::Windows;
  if (path.size() >= 2 && path[0] == '\\' && is_separator(path[1])) return PathStyle::Windows;
  if (starts_with_nocase(path, "/cygdrive/") && msys_drive_at(path, 9)) return PathStyle::Windows;
  if (ambiguous_as == PathStyle::Windows) {
    if (msys_drive_at(path, 0)) return PathStyle::Windows;
    if (path.size() >= 2 && path[0] == '/' && path[1] == '/') return PathStyle::Windows;
  }
  return PathStyle::Posix;
}

}  // namespace

PathStyle native_path_style() {
  return platform::PATH_SEPARATOR == '\\' ? PathStyle::Windows : PathStyle::Posix;
}

PathStyle path_style(std::string_view path, PathStyle ambiguous_as) {
  return style_of(without_provider(path), ambiguous_as);
}

std::string directory_key(std::string_view path, PathStyle ambiguous_as) {
  path = without_provider(path);
  if (style_of(path, ambiguous_as) == PathStyle::Windows) return windows_key(path, ambiguous_as);
  // A relative path (which shells do not report) names no place.
  if (path.empty() || path.front() != '/') return {};
  std::string key = posix_key(path);
  // Doubled separators and dots may hide a Windows spelling ("/cygdrive//c").
  if (style_of(key, ambiguous_as) == PathStyle::Windows) return windows_key(key, ambiguous_as);
  return key;
}

std::string parent_directory_key(std::string_view key) {
  const bool windows = is_windows_key(key);
  const char separator = windows ? '\\' : '/';
  const std::size_t last = key.rfind(separator);
  if (last == std::string_view::npos) return {};
  if (windows) {
    if (key.size() == 3 && key[1] == ':') return {};  // "c:\"
    if (key.rfind("\\\\", 0) == 0) {
      // "\\server\share" is a root; "\\server\share\x" has it as parent.
      const std::size_t share = key.find('\\', 2);
      if (share == std::string_view::npos || last <= share) return {};
    }
    if (last == 2 && key[1] == ':') return std::string(key.substr(0, 3));
    return std::string(key.substr(0, last));
  }
  if (key == "/") return {};
  if (last == 0) return "/";
  return std::string(key.substr(0, last));
}

std::string child_directory_key(std::string_view key, std::string_view name) {
  const bool windows = is_windows_key(key);
  std::string child(key);
  const char separator = windows ? '\\' : '/';
  if (child.empty() || child.back() != separator) child += separator;
  child.append(name);
  return child;
}

}  // namespace quendrel
