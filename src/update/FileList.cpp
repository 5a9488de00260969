/*
 * Turns name/size/hash text into FileItem vectors and back, and checks a list before its names and
 * sizes are put to use. The ParseList overloads cut their input into lines and give each to
 * ParseLine; the engine::Stream one reads everything first and hands it to the string_view one.
 * Parsing does not look at size ranges or repeated names, so a list from the server also has to
 * pass CheckServerList afterwards. No state is kept between calls.
 */
#include "update/FileList.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

#include "update/Errors.h"
#include "update/Util.h"

namespace BundleSolution {

namespace {
// Closes the stream on return and on a throw alike. It holds only a reference, so the stream must
// outlive it.
struct CloseOnExit {
  engine::Stream& stream;
  ~CloseOnExit() { stream.Close(); }
};

// A byte-order mark left in place would become the first three bytes of the first file's name.
std::string_view StripBom(std::string_view text) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

std::string Quote(std::string_view line) {
  constexpr size_t kMax = 80;
  std::string s(line.substr(0, kMax));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';  // keeps the log line one readable line
  if (line.size() > kMax) s += "...";
  return "'" + s + "'";
}
}  // namespace

FileItem FileList::ParseLine(std::string_view line, int lineNumber) {
  std::string_view fields[3];
  size_t count = 0;
  size_t begin = 0;
  // The third slash ends the hash and the rest is dropped: "a/12/ff/x" gives "a", "12" and "ff".
  // "a/12" runs out of slashes with count at 2 and is rejected below.
  while (count < 3) {
    size_t slash = line.find('/', begin);
    fields[count++] = line.substr(begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin);
    if (slash == std::string_view::npos) break;
    begin = slash + 1;
  }
  if (count < 3)
    throw ParseError("_list line " + std::to_string(lineNumber) + ": expected name/size/hash, got " + Quote(line),
                     lineNumber);
  int64_t size = 0;
  if (!Util::TryParseInt64(fields[1], size))
    throw ParseError("_list line " + std::to_string(lineNumber) + ": size " + Quote(fields[1]) +
                         " is not a decimal integer",
                     lineNumber);
  return FileItem(std::string(fields[0]), size, std::string(fields[2]));
}

std::vector<FileItem> FileList::ParseList(std::string_view text) {
  text = StripBom(text);
  std::vector<FileItem> items;
  int lineNumber = 0;
  size_t pos = 0;
  // A final line end adds no empty line: for "a/1/x\n" pos becomes 6, the text's size, and the
  // loop stops. A blank line in the middle does reach ParseLine and throws, having one field.
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    items.push_back(ParseLine(line, ++lineNumber));
  }
  return items;
}

std::vector<FileItem> FileList::ParseList(std::istream& reader) {
  std::vector<FileItem> items;
  std::string line;
  int lineNumber = 0;
  while (std::getline(reader, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string_view view = line;
    // lineNumber is still 0 here for the first line, as it is raised only in the call below.
    if (lineNumber == 0) view = StripBom(view);
    items.push_back(ParseLine(view, ++lineNumber));
  }
  return items;
}

std::vector<FileItem> FileList::ParseList(engine::Stream& stream) {
  CloseOnExit guard{stream};
  std::vector<uint8_t> bytes = stream.ReadToEnd();
  return ParseList(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void FileList::CheckServerList(const std::vector<FileItem>& list, const std::vector<std::string>& reservedNames) {
  std::unordered_map<std::string_view, size_t> seen;
  seen.reserve(list.size());
  int64_t total = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const FileItem& item = list[i];
    // Parsing yields one item per line, so item i came from line i + 1.
    const int lineNumber = static_cast<int>(std::min<size_t>(i + 1, std::numeric_limits<int>::max()));
    auto fail = [&](const std::string& why) {
      throw ParseError("_list line " + std::to_string(lineNumber) + ": " + why, lineNumber);
    };
    if (item.size < 0) fail("size " + std::to_string(item.size) + " is negative");
    // Compares with the room left, because adding first could overflow a signed integer. With 5
    // left, a size of 6 fails here. The subtraction itself cannot overflow, since negative sizes
    // were refused above and total stays at zero or more.
    if (item.size > std::numeric_limits<int64_t>::max() - total) fail("the sizes add up to more than 2^63 - 1 bytes");
    total += item.size;
    if (item.name.empty() || item.name == "." || item.name == "..")
      fail("name " + Quote(item.name) + " is not a file name");
    // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it.
    if (item.name.find_first_of(std::string_view("\\\0", 2)) != std::string::npos)
      fail("name " + Quote(item.name) + " holds a backslash or a NUL byte");
    if (std::find(reservedNames.begin(), reservedNames.end(), item.name) != reservedNames.end())
      fail("name " + Quote(item.name) + " is reserved for the update's own files");
    // The keys are views into the list's own names, which stay unchanged during the check. When
    // the name is present, emplace leaves the old entry alone, so the message gives the line of
    // the first occurrence.
    auto [at, added] = seen.emplace(item.name, i + 1);
    if (!added) fail("name " + Quote(item.name) + " already appears on line " + std::to_string(at->second));
  }
}

std::string FileList::ToText(const std::vector<FileItem>& list) {
  std::string text;
  for (const auto& item : list) {
    text += item.name;
    text += '/';
    text += std::to_string(item.size);
    text += '/';
    text += item.hash;
    text += "\r\n";
  }
  return text;
}

void FileList::WriteList(engine::Stream& stream, const std::vector<FileItem>& list) {
  CloseOnExit guard{stream};
  std::string text = ToText(list);
  stream.Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  stream.Flush();
}

}  // namespace BundleSolution
