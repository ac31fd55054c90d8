// Test helpers of the driver tests: a private temporary directory and a fresh
// embedded database inside it, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/fb_client.h"

namespace orvik::teste {

inline std::string SourceFile(const std::string& relative) {
  return std::string(EMISSOR_SOURCE_DIR) + "/" + relative;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "banco-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline TFbConnectionParams ParamsFor(const std::string& file) {
  TFbConnectionParams params;
  params.Database = file;
  params.UserName = "SYSDBA";
  params.Password = "brindacol";
  return params;
}

}  // namespace orvik::teste
