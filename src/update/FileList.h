// The file list text format: one "name/size/hash\r\n" line per file, UTF-8 without a byte-order
// mark. The update manager's list operations forward here.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/stream.h"
#include "update/FileItem.h"

namespace BundleSolution {

class FileList {
 public:
  // All parsers throw ParseError naming the line when a line has fewer than three fields or a
  // size that is not a decimal integer. Fields after the third are ignored; order and duplicates
  // are kept.
  // Reads the whole stream and closes it, also on error.
  static std::vector<FileItem> ParseList(engine::Stream& stream);
  static std::vector<FileItem> ParseList(std::istream& reader);
  static std::vector<FileItem> ParseList(std::string_view text);
  // Writes one line per item, then closes the stream.
  static void WriteList(engine::Stream& stream, const std::vector<FileItem>& list);
  static std::string ToText(const std::vector<FileItem>& list);

  // One line without its line end; throws ParseError with lineNumber.
  static FileItem ParseLine(std::string_view line, int lineNumber);

  // A list from the content server names files that will be created, and its sizes become range
  // requests and totals: throws ParseError naming the first bad line for a negative size, sizes
  // whose sum does not fit in 64 bits, a name that is empty, "." or "..", holds "\\" or a NUL,
  // is one of reservedNames, or occurs a second time.
  static void CheckServerList(const std::vector<FileItem>& list, const std::vector<std::string>& reservedNames);
};

}  // namespace BundleSolution
