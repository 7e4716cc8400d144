// Helpers shared by the unit tests: scratch directories, files and environment overrides.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quendrel::testing {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `name` (UTF-8) inside the directory, as a UTF-8 string.
  std::string file(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// A path given in UTF-8 and back: the standard library's own narrow form on Windows is the
// ANSI code page, which the program does not use.
std::filesystem::path utf8_path(const std::string& path);
std::string utf8_string(const std::filesystem::path& path);

// Writes `bytes` to `path` (UTF-8) exactly (binary), replacing the file.
void write_file(const std::string& path, const std::string& bytes);
// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);

// Sets (or, with nullopt, removes) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace quendrel::testing
