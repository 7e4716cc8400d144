// The configuration file: any text through load_config, from a file as the program reads it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    std::random_device rd;
    return (std::filesystem::temp_directory_path() /
            ("quendrel_fuzz_config_" + std::to_string(rd()) + ".toml"))
        .string();
  }();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  quendrel::Config config;
  quendrel::load_config(path, config);
  std::remove(path.c_str());
  return 0;
}
