// A fresh folder under the system's temporary folder, open to its owner alone where the system has
// modes, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace tovi::test {

class TempDir {
 public:
  TempDir() {
    static const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::string name = "tovi-test-";
      for (int i = 0; i < 6; ++i) name += letters[random() % letters.size()];
      if (std::filesystem::create_directory(base / name)) path_ = base / name;
    }
    if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

}  // namespace tovi::test
