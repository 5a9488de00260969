/*
 * Gives each test a scratch folder that goes with its owner, and reads, writes and locates test
 * files.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace testing_support {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pethost-test-XXXXXX").string();
  // mkdtemp overwrites the X's in tmpl itself, so path_ can be taken only after the call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::filesystem::path DataDir() {
#ifdef PETHOST_TEST_DATA
  // A folder fixed at build time wins over the environment; the last fallback depends on the
  // working directory.
  return PETHOST_TEST_DATA;
#else
  const char* d = std::getenv("PETHOST_TEST_DATA");
  return d ? std::filesystem::path(d) : std::filesystem::path("tests/data");
#endif
}

std::string SourcePath(const std::string& relative) {
  std::string path = PETHOST_SOURCE_DIR;
  path.append("/").append(relative);
  return path;
}

}  // namespace testing_support
