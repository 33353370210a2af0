/*
 * Checks how git credential requests are parsed and matched to an instance, mostly through tables
 * of input and expected result. Parsing runs on string streams, apart from one test whose stream
 * buffer notices reads past the end of the request. Matching is given GitRequest values directly,
 * so it does not depend on the parser. Refusals compare the full error text.
 */
#include "internal/auth/git_credential.h"

#include <sstream>

#include <gtest/gtest.h>

namespace vn::auth {
namespace {

// The text simply ends, so input without a closing empty line also covers the end-of-input path.
Result<GitRequest> read(const std::string& text) {
  std::istringstream in(text);
  return ReadGitRequest(in);
}

TEST(ReadGitRequestTest, FieldsAndURL) {
  // Covers line ends with "\r\n", keys that are ignored, and the stop at the empty line: reading
  // on would meet a second protocol and fail as a duplicate.
  auto r = read(
      "protocol=https\r\nhost=h:443\npath=o/r.git\nusername=u\npassword=x\ncapability[]=authtype\n\nprotocol=ignored\n");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Protocol, "https");
  EXPECT_EQ(r->Host, "h:443");
  EXPECT_EQ(r->Path, "o/r.git");
  EXPECT_EQ(r->Username, "u");

  // The user name comes from the URL, and the path loses its leading "/" but keeps its escapes.
  r = read("url=https://me@h/a%20b/r.git\n");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Protocol, "https");
  EXPECT_EQ(r->Host, "h");
  EXPECT_EQ(r->Path, "a%20b/r.git");
  EXPECT_EQ(r->Username, "me");

  // A separate field that agrees with the URL is no conflict.
  EXPECT_TRUE(read("url=https://h/a\npath=a\n"));
}

// Hands out its text once; any read after it is recorded.
class OnceBuf : public std::streambuf {
 public:
  // text_ is filled before the body runs, so the read pointers refer to the buffer's own copy and
  // stay valid as long as it lives.
  explicit OnceBuf(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }
  bool overread = false;

 protected:
  // Called when the characters handed out in the constructor are used up, so the flag means that a
  // byte after the final "\n" was asked for. On an open pipe such a read would block.
  int_type underflow() override {
    overread = true;
    return traits_type::eof();
  }

 private:
  std::string text_;
};

TEST(ReadGitRequestTest, StopsAtTheEmptyLine) {
  OnceBuf buf("protocol=https\nhost=h\n\n");
  std::istream in(&buf);
  auto r = ReadGitRequest(in);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Host, "h");
  EXPECT_FALSE(buf.overread);  // git may keep the pipe open after the request
}

TEST(ReadGitRequestTest, Refusals) {
  // The input with a NUL gives its length, 9, since a plain literal would be cut off after
  // "host=a". The user name conflict has its own message, apart from the one for the other URL
  // fields.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"protocol\n", "invalid Git credential request"},
      {std::string("host=a\0b\n", 9), "invalid Git credential request"},
      {"host=a\rb\n", "invalid Git credential request"},
      {"host=a\nhost=b\n", "duplicate Git credential routing field"},
      {"url=https://u:p@h/a\n", "Git credential URL must not contain a password"},
      {"url=https://h/a?x=1\n", "invalid Git credential URL"},
      {"url=https://h/a#f\n", "invalid Git credential URL"},
      {"url=https://h/a\npath=b\n", "conflicting Git credential URL fields"},
      {"url=https://h/a\nprotocol=http\n", "conflicting Git credential URL fields"},
      {"url=https://me@h/a\nusername=you\n", "conflicting Git credential usernames"},
  };
  for (const auto& c : cases) {
    auto r = read(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().Message(), c.want) << c.in;
  }
}

TEST(ReadGitRequestTest, SizeLimitCountsLineEnds) {
  // "path=" + value + "\n" + "\n" takes exactly 65536 bytes.
  std::string value(65536 - 5 - 2, 'a');
  // The value is 65529 bytes long. With "path=" and its line end the first line counts 65535, and
  // the empty line brings the total to 65536, which is still allowed.
  auto r = read("path=" + value + "\n\n");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Path.size(), value.size());
  // With one byte more the first line alone reaches 65536 and passes; the closing empty line makes
  // it 65537 and is what gets refused.
  r = read("path=" + value + "a\n\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Git credential request exceeds 64 KiB");
}

TEST(MatchGitInstanceTest, Matching) {
  // Both instances share one origin and one base path lies inside the other, so the choice rests
  // on the path alone.
  std::map<std::string, settings::Host> two = {{"https://h", {}}, {"https://h/git", {}}};
  std::map<std::string, settings::Host> one = {{"https://h", {}}};
  // An empty want means silence, not failure: the call must still succeed. The last row matches an
  // instance that is known only because it is selected, and the row before it shows that a
  // trailing "/" on the selection is normalised away.
  struct Case {
    const char* name;
    GitRequest req;
    const std::map<std::string, settings::Host>* instances;
    std::string selected;
    std::string want;
  } cases[] = {
      {"default port", {"https", "H:443", "owner/repo.git", ""}, &one, "", "https://h"},
      {"longest base path", {"https", "h", "git/owner/repo.git", ""}, &two, "", "https://h/git"},
      {"prefix is not a segment", {"https", "h", "gitx/owner/repo.git", ""}, &two, "", "https://h"},
      {"no path with two instances", {"https", "h", "", ""}, &two, "", ""},
      {"no path with one instance", {"https", "h", "", ""}, &one, "", "https://h"},
      {"other protocol", {"ssh", "h", "o/r", ""}, &one, "", ""},
      {"other host", {"https", "other", "o/r", ""}, &one, "", ""},
      {"other scheme", {"http", "h", "o/r", ""}, &one, "", ""},
      {"selected elsewhere", {"https", "h", "git/o/r", ""}, &two, "https://h", ""},
      {"selected instance", {"https", "h", "git/o/r", ""}, &two, "https://h/git/", "https://h/git"},
      {"selected only", {"http", "127.0.0.1:3000", "o/r", ""}, &one, "http://127.0.0.1:3000", "http://127.0.0.1:3000"},
  };
  for (const auto& c : cases) {
    auto got = MatchGitInstance(c.req, *c.instances, c.selected, "");
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.name;
  }
  // The token's instance is not among the configured ones, yet it can be matched without being
  // selected.
  auto tok = MatchGitInstance({"https", "t", "o/r", ""}, one, "", "https://t");
  ASSERT_TRUE(tok);
  EXPECT_EQ(*tok, "https://t");
}

TEST(MatchGitInstanceTest, Refusals) {
  std::map<std::string, settings::Host> one = {{"https://h", {}}};
  // The path rows fail at different stages: "%2F" and "%5c" before decoding, "%zz" while decoding,
  // "%0A" by the line end it decodes to, and ".." or the "%41" left from "%2541" in the segment
  // check.
  struct Case {
    GitRequest req;
    std::string want;
  } cases[] = {
      {{"https", "h", "o%2Fr", ""}, "ambiguous Git credential path"},
      {{"https", "h", "o%5cr", ""}, "ambiguous Git credential path"},
      {{"https", "h", "o/../r", ""}, "ambiguous Git credential path"},
      {{"https", "h", "o/%2541", ""}, "ambiguous Git credential path"},
      {{"https", "h", "o/%zz", ""}, "invalid Git credential path"},
      {{"https", "h", "o/a%0Ab", ""}, "invalid Git credential path"},
      {{"https", "h/x", "o/r", ""}, "invalid Git credential host"},
      {{"https", "", "o/r", ""}, "invalid Git credential origin"},
  };
  for (const auto& c : cases) {
    auto got = MatchGitInstance(c.req, one, "", "");
    ASSERT_FALSE(got) << c.req.Path << " " << c.req.Host;
    EXPECT_EQ(got.error().Message(), c.want) << c.req.Path << " " << c.req.Host;
  }
  auto bad = MatchGitInstance({"https", "h", "o/r", ""}, one, "ftp://x", "");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "invalid configured Git credential instance");
}

}  // namespace
}  // namespace vn::auth
