/*
 * Checks util::Format with a table of expected strings and a list of malformed formats that must
 * throw FormatError.
 */
#include "util/format.h"

#include <gtest/gtest.h>

using util::Format;
using util::FormatError;

TEST(Format, PositionalSpecsAndEscapes) {
  struct Case { std::string got, want; };
  // A positive width pads on the left and a negative one on the right, so 12 in width 4 or -4
  // gains two spaces.
  const Case cases[] = {
      {Format("{0}/{1}", 3, "x"), "3/x"},
      {Format("{1}{0}{1}", "a", "b"), "bab"},
      {Format("{0:F2}", 1.5), "1.50"},
      {Format("{0:F2}", 3), "3.00"},
      {Format("{0:D2}", 7), "07"},
      {Format("{0:D3}", -7), "-007"},
      {Format("{{{0}}}", 5), "{5}"},
      {Format("{0,4}|{0,-4}|", 12), "  12|12  |"},
      {Format("{0}", true), "True"},
      {Format("{0}", 0.25), "0.25"},
      {Format("{0}", 2.0), "2"},
      {Format("no items", 1), "no items"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, BadFormatsThrow) {
  // "{1}" is well formed but has no argument, since the call passes just one, numbered 0.
  for (const char* bad : {"{", "}", "{x}", "{0", "{1}", "a}b", "{0,}"}) {
    EXPECT_THROW(Format(bad, 1), FormatError) << bad;
  }
}
