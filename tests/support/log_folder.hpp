// What a program logged into its data folder: every file of its "logs" folder, whole.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tovi::test {

inline std::string log_folder_text(const std::filesystem::path& data_dir) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir / "logs")) {
    std::ifstream in(entry.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

}  // namespace tovi::test
