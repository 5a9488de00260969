// Failures of the content formats that callers may want to tell apart.
#pragma once

#include <stdexcept>
#include <string>

#include "engine/core/stream.h"

namespace BundleSolution {

// A line of a text format that cannot be read; the message names the file kind and the line.
class ParseError : public std::runtime_error {
 public:
  ParseError(const std::string& what, int line) : std::runtime_error(what), line_(line) {}
  int Line() const { return line_; }

 private:
  int line_;
};

// A key that a table may hold only once was added again.
class DuplicateKeyError : public std::invalid_argument {
 public:
  explicit DuplicateKeyError(const std::string& key)
      : std::invalid_argument("An item with the same key has already been added. Key: " + key), key_(key) {}
  // With a message of its own, e.g. one naming the line.
  DuplicateKeyError(const std::string& key, const std::string& message) : std::invalid_argument(message), key_(key) {}
  const std::string& Key() const { return key_; }

 private:
  std::string key_;
};

class DirectoryNotFoundError : public engine::IOError {
 public:
  using engine::IOError::IOError;
};

class NotImplementedError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace BundleSolution
