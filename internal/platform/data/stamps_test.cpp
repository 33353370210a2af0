/*
 * Checks StampLength and CopyWithoutStamps against ParseTime instead of against hand-written
 * lengths. The first test joins each token with each ending, works out from the parser how long
 * the stamp should be, then tries the whole line, its shorter prefixes and the copy. The second
 * runs several lines through one copy, where a stamp has to be found afresh after each line feed.
 */
#include "internal/platform/data/stamps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/platform/data/time.h"

namespace vn::data {
namespace {

// The one-pass check reads a line's first token as a stamp exactly when
// the full parser reads a time from it and its fraction has at most nine
// digits; a line cut short is either told apart already or waits for more,
// and never decides otherwise than the whole line. Lines long enough to
// hold any stamp and short ones take different roads to the answer.
TEST(Stamps, TheRecogniserAgreesWithTheParser) {
  std::vector<std::string> tokens = {
      "2024-05-01T10:00:00Z",
      "2024-05-01T10:00:00.Z",
      "2024-05-01T10:00:00.1234567890Z",
      "2024-05-01T10:00:00+02:00",
      "2024-05-01T10:00:00-07:30",
      "2024-05-01T10:00:00.5+23:59",
      "2024-05-01T10:00:00.123456789-23:59",
      "2024-05-01T10:00:00+24:00",
      "2024-05-01T10:00:00+02:60",
      "2024-05-01T10:00:00+0200",
      "2024-05-01T10:00:00+02:0",
      "2024-05-01T10:00:00+",
      "2024-05-01t10:00:00Z",
      "2024-05-01T10:00:00z",
      "2016-12-31T23:59:60Z",
      "2024-02-29T00:00:00Z",
      "2023-02-29T00:00:00Z",
      "2000-02-29T00:00:00Z",
      "1900-02-29T00:00:00Z",
      "2024-04-30T00:00:00Z",
      "2024-04-31T00:00:00Z",
      "2024-01-31T00:00:00Z",
      "2024-12-31T23:59:59.999999999Z",
      "2024-13-01T00:00:00Z",
      "2024-10-01T00:00:00Z",
      "2024-00-10T00:00:00Z",
      "2024-05-00T00:00:00Z",
      "2024-05-40T00:00:00Z",
      "2024-05-01T24:00:00Z",
      "2024-05-01T19:00:00Z",
      "2024-05-01T10:60:00Z",
      "2024-05-01T10:00:60Z",
      "0001-01-01T00:00:00Z",
      "0001-01-01T00:00:00.000Z",
      "0001-01-01T00:00:01Z",
      "0000-12-31T23:00:00-01:00",
      "0000-12-31T23:00:00Z",
      "2024-05-01 10:00:00Z",
      "2024-05-01T10:00:00",
      "2024-05-01T10:00:00ZZ",
      "2024-5-01T10:00:00Z",
      "-2024-05-01T10:00:00Z",
      "2024-05-01",
      "garbage",
      "",
      "\xff\xfe",
      "2024-05-01T10:00:00\xc3\xa9Z",
      "\xb2\x30\x32\x34-05-01T10:00:00Z",
  };
  // Fractions of one to ten digits: with "Z" the first nine are stamps and the tenth is one digit
  // too long; with "x" there is no zone, so none is.
  for (int digits = 1; digits <= 10; ++digits) {
    tokens.push_back("2024-05-01T10:00:00." + std::string("1234567890").substr(0, digits) + "Z");
    tokens.push_back("2024-05-01T10:00:00." + std::string("9876543210").substr(0, digits) + "x");
  }
  // Forty bytes bring even the empty token up to the length at which StampLength reads whole
  // words.
  const std::string longText(40, 'w');
  // A tab does not end a token, so the "\tx\n" ending stays attached and spoils a good stamp.
  const auto tokenOf = [](std::string_view line) { return line.substr(0, line.find_first_of(" \r\n")); };
  const auto fraction = [](std::string_view t) {
    const auto dot = t.find('.');
    if (dot == std::string_view::npos) return std::size_t{0};
    std::size_t n = 0;
    while (dot + 1 + n < t.size() && t[dot + 1 + n] >= '0' && t[dot + 1 + n] <= '9') ++n;
    return n;
  };
  for (const auto& token : tokens) {
    // An ending has at most one line feed, as its last byte, so CopyWithoutStamps sees a single
    // line below.
    for (const std::string& ending :
         std::vector<std::string>{"", " compiling\n", "  two blanks\n", "\r\n", "\n", "\tx\n", "x y\n",
                                  " " + longText + "\n", "\r" + longText, longText}) {
      const std::string line = token + ending;
      SCOPED_TRACE(line);
      const std::string_view t = tokenOf(line);
      // "0000-12-31T23:00:00-01:00" is the zero instant written in another zone, so it counts as
      // no stamp.
      const bool stamped = !ParseTime(t).IsZero() && fraction(t) <= 9;
      const std::ptrdiff_t whole = StampLength(line, true);
      EXPECT_EQ(whole, stamped ? static_cast<std::ptrdiff_t>(t.size()) : 0);
      // With "2024-05-01T10:00:00Z compiling", a cut after 20 bytes must wait, since more could
      // follow the "Z"; a cut after 21 shows the blank and gives 20.
      for (std::size_t cut = 0; cut < line.size(); ++cut) {
        const std::ptrdiff_t part = StampLength(std::string_view(line).substr(0, cut), false);
        if (part != -1) {
          EXPECT_EQ(part, whole) << "cut after " << cut;
        }
      }
      std::string_view rest = std::string_view(line).substr(stamped ? t.size() : 0);
      // Only one blank goes: "  two blanks" keeps its second.
      if (stamped && !rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      std::string out(line.size(), '\0');
      out.resize(CopyWithoutStamps(line, out.data()));
      EXPECT_EQ(out, rest);
    }
  }
}

TEST(Stamps, EachLineLosesItsOwnStamp) {
  // The last line is a stamp with no line feed, so it adds nothing to the output; the stamp inside
  // the indented line stays.
  const std::string lines =
      "2024-05-01T10:00:00.1234567Z Building\nplain\n\n2024-05-01T10:00:01Z\r\n"
      "2024-05-01T10:00:02+02:00  indented 2024-05-01T10:00:03Z\n2024-05-01T10:00:04Z";
  std::string out(lines.size(), '\0');
  out.resize(CopyWithoutStamps(lines, out.data()));
  EXPECT_EQ(out, "Building\nplain\n\n\r\n indented 2024-05-01T10:00:03Z\n");
}

}  // namespace
}  // namespace vn::data
