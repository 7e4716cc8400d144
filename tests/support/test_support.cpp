/*
 * Implements the test helpers. TempDir makes a uniquely named scratch folder and deletes it
 * recursively on destruction. Every file helper converts paths through u8string, so non-ASCII
 * names keep their bytes. ScopedEnv saves a variable's prior value on construction and restores or
 * removes it on destruction.
 */
#include "test_support.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/environment.h"

namespace quendrel::testing {

TempDir::TempDir() {
  // Tick count plus a process-wide atomic counter: two directories created in the same tick still
  // differ, as in quendrel-test-123-0 and quendrel-test-123-1.
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  path_ = std::filesystem::temp_directory_path() /
          ("quendrel-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return utf8_string(path_ / utf8_path(name)); }

std::filesystem::path utf8_path(const std::string& path) {
  // Copies the bytes unchanged into char8_t, so the path is read as UTF-8 rather than in the
  // narrow encoding.
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string utf8_string(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(utf8_path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream in(utf8_path(path), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), saved_(platform::get_env(name_)) {
  if (value) platform::set_env(name_, *value);
  else platform::unset_env(name_);
}

ScopedEnv::~ScopedEnv() {
  if (saved_) platform::set_env(name_, *saved_);
  else platform::unset_env(name_);
}

}  // namespace quendrel::testing
