#include "internal/platform/data/text_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "internal/platform/data/encode.h"
#include "internal/platform/data/record.h"
#include "internal/platform/data/record_fixture_test.h"

namespace vn::data {
namespace {

using namespace vn::testrecords;

// A record with values already in it, so that what null keeps, clears and
// merges shows.
Mixed filled() {
  Mixed m;
  m.Name = "before";
  m.Count = 4;
  m.Maybe = 8;
  m.Numbers = {9};
  m.Owner = User{"old", 1};
  m.Raw.text = "0";
  return m;
}

struct Outcome {
  std::string err;
  std::string json;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};
void PrintTo(const Outcome& o, std::ostream* os) { *os << "err=" << o.err << " json=" << o.json; }

template <class T>
Outcome outcome(const Error& err, const T& out) {
  std::string json;
  auto v = ToValue(out);
  if (!v) json = "unencodable: " + v.error().Message();
  else if (auto bad = AppendJSON(json, *v, false)) json = "unencodable: " + bad.Message();
  return {err ? err.Message() : "", json};
}

template <class T>
Outcome viaTree(std::string_view text, T out) {
  auto v = ParseJSON(text);
  Error err = v ? FromValue(*v, out) : v.error();
  return outcome(err, out);
}

template <class T>
Outcome viaText(std::string_view text, T out) {
  Error err = FromJSON(text, out);
  return outcome(err, out);
}

enum class Pass { Done, FellBack, Refused };

template <class T>
Pass onePass(std::string_view text, T out) {
  TextDecoder in(text);
  if (detail::decodeText(in, out) && in.Finish()) return Pass::Done;
  return in.FellBack() ? Pass::FellBack : Pass::Refused;
}

TEST(TextDecode, AgreesWithTheTree) {
  const std::string deep = R"({"x":)" + std::string(10001, '[') + std::string(10001, ']') + "}";
  const std::string deepEnough = R"({"x":)" + std::string(9999, '[') + std::string(9999, ']') + "}";
  struct Case {
    std::string text;
    Pass pass;
  };
  const std::vector<Case> cases = {
      // What answers are made of.
      {R"({"small":-128,"byte":255,"count":-7,"big":-9223372036854775808,"huge":18446744073709551615,)"
       R"("ratio":2.5e-3,"half":0.5,"flag":true,"name":"a\"\u00e9\ud83d\ude00","maybe":3,"numbers":[1,2],)"
       R"("labels":[{"name":"bug","color":"red","extra":1}],"people":{"b":{"login":"bo"},"a":{"id":2}},)"
       R"("owner":{"id":5},"parent":{"number":3,"title":"t","created_at":"2024-03-05T14:07:09.5+02:00",)"
       R"("assignee":{"login":"ann"},"labels":[]},"extra":{"k":[1,"2",null],"k":true},)"
       R"("raw":{"b":1,"a":[true,1.50]},"when":"2024-03-05T14:07:09Z"})",
       Pass::Done},
      {R"( {"name":null,"count":null,"maybe":null,"numbers":null,"owner":null,"parent":null,"extra":null,)"
       R"("raw":null,"when":null,"flag":null,"ratio":null,"people":null,"labels":null} )",
       Pass::Done},
      {R"({"unknown":{"a":[{"b":[]},{}],"c":"\n"},"name":"x","more":[1,-0,2.5e+3,true,false,null],"z":1,"z":2})",
       Pass::Done},
      {"{}", Pass::Done},
      {"null", Pass::Done},
      // Skipped integers, whatever follows them.
      {"{\"z\":12,\"y\":345 ,\"x\":[6,78],\"w\":9.5,\"v\":1e3,\"u\":10\n,\"t\":{\"s\":7}}", Pass::Done},
      // Skipped zeros and words, and the keys of skipped objects.
      {"{\"z\":0,\"y\":0 ,\"x\":[0,true,false,null],\"w\":0.5,\"v\":0e1,\"u\":true\n,\"t\":{\"s\":null},"
       "\"r\":false}",
       Pass::Done},
      {"{\"x\":{\"a\"  :1, \"b\\u0041\":2,\"\xc3\xa9\":3 , \"c\":{}}}", Pass::Done},
      {"{\"name\":\"\xff\xfe bad \\ud800 lone\"}", Pass::Done},
      {R"({"ratio":18446744073709551615,"half":-0,"big":0})", Pass::Done},
      {R"({"ratio":1e400})", Pass::Done},
      // Keys with escapes name the same fields; skipped strings are checked.
      {R"({"na\u006de":"esc","\u0063ount":3,"skipped":"\u00e9\n","owner":{"lo\u0067in":"k"}})", Pass::Done},
      // Times the strict reading leaves to the layout, and one it takes.
      {R"({"when":"2024-03-05T14:07:09.123456789123+05:30"})", Pass::Done},
      {R"({"when":"2024-03-05T4:07:09Z"})", Pass::Done},
      {R"({"when":"2024-03-05T14:07:09,5Z"})", Pass::Done},
      {R"({"when":"2024-03-05T14:07:09+24:00"})", Pass::Done},
      {R"({"when":"0001-01-01T00:00:00Z"})", Pass::Done},
      {R"({"when":"2024-03-05T14:07:09\u002b01:00"})", Pass::Done},
      {deepEnough, Pass::Done},
      {R"({"big":-0,"huge":-0,"maybe":-0})", Pass::Done},
      {R"({"Name":"x","OWNER":{"Login":"y"}})", Pass::Done},
      {R"({"later":{"id":2, "login":"a\u00e9","x":[{}]},"name":"n"})", Pass::Done},
      {R"({"later":null})", Pass::Done},
      // Integers and words read, in their short forms and around them.
      {R"({"count":0,"small":-0 ,"big":999999999999999999,"huge":1000000000000000000,"byte":255})", Pass::Done},
      {"{\"count\":12\n,\"flag\":false ,\"maybe\":null\t}", Pass::Done},
      {R"({"maybe":7,"flag":true})", Pass::Done},
      // What the tree settles: ranges, kinds, keys given twice.
      {R"({"small":128})", Pass::FellBack},
      {R"({"byte":-1})", Pass::FellBack},
      {R"({"big":9223372036854775808})", Pass::FellBack},
      {R"({"huge":18446744073709551616})", Pass::FellBack},
      {R"({"count":1.5})", Pass::FellBack},
      {R"({"small":999})", Pass::FellBack},
      {R"({"byte":256,"count":1})", Pass::FellBack},
      {R"({"count":1e2})", Pass::FellBack},
      {R"({"count":"1"})", Pass::FellBack},
      {R"({"name":5})", Pass::FellBack},
      {R"({"flag":"yes"})", Pass::FellBack},
      {R"({"ratio":true})", Pass::FellBack},
      {R"({"numbers":{}})", Pass::FellBack},
      {R"({"people":[]})", Pass::FellBack},
      {R"({"owner":[]})", Pass::FellBack},
      {R"({"when":"yesterday"})", Pass::FellBack},
      {R"({"when":5})", Pass::FellBack},
      {R"({"later":"x"})", Pass::FellBack},
      {R"({"later":[]})", Pass::FellBack},
      {R"({"when":"2024-02-30T00:00:00Z"})", Pass::FellBack},
      {R"({"when":""})", Pass::FellBack},
      {"[1]", Pass::FellBack},
      {R"({"name":"a","name":"b"})", Pass::FellBack},
      {R"({"NAME":"a","name":"b"})", Pass::FellBack},
      {R"({"name":"a","Name":"b"})", Pass::FellBack},
      {R"({"name":5,"name":"b"})", Pass::FellBack},
      {R"({"owner":{"login":"a"},"owner":{"id":3}})", Pass::FellBack},
      {R"({"created_at":"2024-03-05T14:07:09Z","parent":{"assignee":{"id":1,"id":2}}})", Pass::FellBack},
      {R"({"people":{"a":{"login":"x"},"a":{"id":1}}})", Pass::FellBack},
      // A wrong kind before bad text: the text's error wins, as in the tree.
      {R"({"name":5,"x":})", Pass::FellBack},
      {R"({"name":5)", Pass::FellBack},
      // A NUL byte where a value starts is the tree's to name.
      {std::string("{\"owner\":\0{\"id\":1}}", 19), Pass::FellBack},
      {std::string("[\0]", 3), Pass::FellBack},
      {std::string("\0", 1), Pass::FellBack},
      // Bad text.
      {"", Pass::Refused},
      {"  ", Pass::Refused},
      {R"({"name":"a")", Pass::Refused},
      {R"({"name":"a"} x)", Pass::Refused},
      {R"({"name":"a"}})", Pass::Refused},
      {R"({"x":[1,2}})", Pass::Refused},
      {R"({"x":{"a" 1}})", Pass::Refused},
      {R"({"x":{1:2}})", Pass::Refused},
      {R"({"name":"\x"})", Pass::Refused},
      {R"({"name":"\u12"})", Pass::Refused},
      {"{\"name\":\"a\tb\"}", Pass::Refused},
      {R"({"flag":tru})", Pass::Refused},
      {R"({"maybe":nul})", Pass::Refused},
      {R"({"count":-})", Pass::Refused},
      {R"({"count":01})", Pass::Refused},
      {R"({"count":12x})", Pass::Refused},
      {R"({"count":5)", Pass::Refused},
      {R"({"flag":truex})", Pass::Refused},
      {R"({"flag":false)", Pass::Refused},
      {R"({"maybe":nullnull})", Pass::Refused},
      {R"({"ratio":1.})", Pass::Refused},
      {R"({"extra":[1,}})", Pass::Refused},
      {R"({"later":{"login":}})", Pass::Refused},
      {R"({"numbers":[1 2]})", Pass::Refused},
      {R"({"x":+1})", Pass::Refused},
      {R"({"z":12x})", Pass::Refused},
      {R"({"z":00})", Pass::Refused},
      {R"({"z":0x})", Pass::Refused},
      {R"({"z":truex})", Pass::Refused},
      {R"({"z":fals})", Pass::Refused},
      {R"({"z":nul})", Pass::Refused},
      {R"({"z":[true)", Pass::Refused},
      {R"({"x":{"a":1,"b"}})", Pass::Refused},
      {R"({"x":{"a":1,"b")", Pass::Refused},
      {R"({"z":12)", Pass::Refused},
      {R"({"z":12.})", Pass::Refused},
      {R"({"z":"abc")", Pass::Refused},
      {deep, Pass::Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size() > 200 ? c.text.substr(0, 40) : c.text);
    EXPECT_EQ(viaText(c.text, filled()), viaTree(c.text, filled()));
    EXPECT_EQ(onePass(c.text, filled()), c.pass);
    const std::string list = "[" + c.text + "," + c.text + "]";
    EXPECT_EQ(viaText(list, std::vector<Mixed>{filled()}), viaTree(list, std::vector<Mixed>{filled()}));
  }
}

// Each object of a list is read expecting the keys in the order the one
// before gave them; wherever the next one differs, it reads as the tree.
TEST(TextDecode, AKeyOrderThatChangesReadsAsTheTree) {
  const std::string first = R"({"name":"a","count":1,"owner":{"login":"l","id":1},"flag":true})";
  const std::vector<std::string> seconds = {
      R"({"name":"b","count":2,"owner":{"login":"m","id":2},"flag":false})",
      R"({"count":3,"name":"c","flag":true,"owner":{"id":3,"login":"n"}})",
      R"({"name":"d","unknown":1,"count":4})",
      R"({"name" : "e" , "count"  :5})",
      R"({"na\u006de":"f","\u0063ount":6})",
      R"({"name2":"g","count":7})",
      R"({"Name":"h","COUNT":8})",
      R"({"name":"i","count":9,"count":10})",
      R"({"name":"j","Count":11,"count":12})",
      R"({"name":"k","count" 13})",
      R"({"name":"l","count")",
      R"({"name":"m","count)",
      R"({"name":"n",)",
  };
  for (const auto& second : seconds) {
    SCOPED_TRACE(second);
    const std::string list = "[" + first + "," + second + "," + first + "]";
    EXPECT_EQ(viaText(list, std::vector<Mixed>{}), viaTree(list, std::vector<Mixed>{}));
  }
}

// The expected key is taken only when every byte of it is there: a key of
// any length that differs in one byte, or is longer or shorter, is left.
TEST(TextDecode, AnExpectedKeyMatchesOnlyItself) {
  const std::string letters = "abcdefghijklmnopqrstu";
  for (std::size_t n = 1; n <= letters.size(); ++n) {
    const std::string name = letters.substr(0, n);
    auto keyIs = [&](const std::string& key) {
      const std::string text = "{\"" + key + "\":1}";
      TextDecoder in(text);
      bool empty = false;
      EXPECT_TRUE(in.BeginObject(empty));
      return in.KeyIs(name);
    };
    SCOPED_TRACE(name);
    EXPECT_TRUE(keyIs(name));
    for (std::size_t at = 0; at < n; ++at) {
      std::string other = name;
      other[at] = 'X';
      EXPECT_FALSE(keyIs(other)) << other;
    }
    EXPECT_FALSE(keyIs(name + "v"));
    EXPECT_FALSE(keyIs(name.substr(0, n - 1)));
  }
}

// A lazily kept record reads as the record would have, when it is asked for.
TEST(TextDecode, LazyRecordsAreReadWhenAskedFor) {
  Mixed m;
  ASSERT_FALSE(FromJSON(R"({"later": {"login":"ann", "id":7, "extra":[1]}})", m));
  ASSERT_TRUE(m.Later);
  auto user = m.Later.Get();
  ASSERT_TRUE(user) << user.error().Message();
  EXPECT_EQ(user->Login, "ann");
  EXPECT_EQ(user->ID, 7);
  Label wrongShape;
  ASSERT_FALSE(m.Later.DecodeInto(wrongShape));
  EXPECT_EQ(wrongShape.Name, "");

  // A value of the wrong type inside shows when the record is read.
  ASSERT_FALSE(FromJSON(R"({"later":{"id":"seven"}})", m));
  auto bad = m.Later.Get();
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Message().find("string"), std::string::npos) << bad.error().Message();

  ASSERT_FALSE(FromJSON(R"({"later":null})", m));
  EXPECT_FALSE(m.Later);
  Value v;
  ASSERT_FALSE(Codec<Lazy<User>>::Encode(m.Later, v));
  EXPECT_TRUE(v.IsNull());

  // Records of one answer that hold the same text hold it once.
  std::vector<Mixed> list;
  ASSERT_FALSE(FromJSON(R"([{"later":{"id":1}},{"later":{"id":1}},{"later":{"id":2}}])", list));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(&list[0].Later.Text(), &list[1].Later.Text());
  EXPECT_NE(&list[1].Later.Text(), &list[2].Later.Text());
  EXPECT_EQ(list[2].Later.Text(), R"({"id":2})");

  ASSERT_FALSE(m.Later.Set(User{"bo", 3}));
  std::string text;
  ASSERT_FALSE(Codec<Lazy<User>>::Encode(m.Later, v));
  ASSERT_FALSE(AppendJSON(text, v, false));
  EXPECT_EQ(text, R"({"id":3,"login":"bo"})");
}

// Strings are scanned in blocks of sixteen and eight bytes: whatever ends a
// plain run must be seen at every place in a block, and a valid multi-byte
// character must not end it.
TEST(TextDecode, StringsEndTheirPlainRunsAnywhere) {
  struct Special {
    std::string in, out, err;
  };
  const std::vector<Special> specials = {
      {"\\n", "\n", ""},
      {"\\\"", "\"", ""},
      {"\xc3\xa9", "\xc3\xa9", ""},
      {"\xff", "\xef\xbf\xbd", ""},
      {"\xe2\x82\xac\xf0\x9f\x98\x80", "\xe2\x82\xac\xf0\x9f\x98\x80", ""},
      {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd", ""},
      {"\xc3\xa9\\t\xc3", "\xc3\xa9\t\xef\xbf\xbd", ""},
      {"\x7f", "\x7f", ""},
      {"\x1f", "", "invalid character '\\x1f' in string literal"},
      {"\"", "", "invalid character 'b' after top-level value"},
  };
  for (std::size_t at = 0; at < 36; ++at) {
    for (const auto& sp : specials) {
      const std::string text = "\"" + std::string(at, 'a') + sp.in + std::string(9, 'b') + "\"";
      SCOPED_TRACE(text);
      std::string got;
      Error err = FromJSON(text, got);
      EXPECT_EQ(err ? err.Message() : "", sp.err);
      if (sp.err.empty()) {
        EXPECT_EQ(got, std::string(at, 'a') + sp.out + std::string(9, 'b'));
      }
      // The same string read as a key and skipped as an unknown value.
      const std::string asKey = "{" + text + ":1}", skipped = R"({"skipped":)" + text + R"(,"name":"n"})";
      using Names = std::map<std::string, std::int64_t>;
      EXPECT_EQ(viaText(asKey, Names{}), viaTree(asKey, Names{}));
      EXPECT_EQ(viaText(skipped, filled()), viaTree(skipped, filled()));
    }
  }
}

// The fields of a record that the objects below give, written out.
std::string fields(const Mixed& m) {
  std::string out = m.Name + " " + std::to_string(m.Count) + " " + (m.Flag ? "true" : "false") + " " +
                    (m.Maybe ? std::to_string(*m.Maybe) : "-") + " [";
  for (auto n : m.Numbers) out += std::to_string(n) + ",";
  out += "] " + (m.Owner ? m.Owner->Login + "/" + std::to_string(m.Owner->ID) : "-") + " [";
  for (const auto& l : m.Labels) out += l.Name + "/" + l.Color + ",";
  return out + "] " + FormatTime(m.When, RFC3339);
}

// The objects read as one page with `keys` as each read alone: the same
// records, and a failure exactly where one of them fails. The page read.
std::string expectPageReadsAsAlone(const std::vector<std::string>& objects, const std::vector<std::string>& keys) {
  std::string page = "[";
  for (const auto& o : objects) page += o + ",";
  page.back() = ']';
  std::vector<Mixed> got, alone;
  NullEntries nulls;
  bool bad = false;
  for (const auto& o : objects) {
    std::vector<Mixed> one;
    bad = FromJSON("[" + o + "]", one, nulls, keys) || bad;
    alone.insert(alone.end(), one.begin(), one.end());
  }
  const Error err = FromJSON(page, got, nulls, keys);
  EXPECT_EQ(static_cast<bool>(err), bad);
  if (!err && !bad) {
    EXPECT_EQ(got.size(), alone.size());
    for (std::size_t i = 0; i < got.size() && i < alone.size(); ++i) EXPECT_EQ(fields(got[i]), fields(alone[i])) << i;
  }
  return page;
}

// Objects of a page are read through the members the ones before gave: a
// member whose lead (its comma, key and colon) or whole text, value and
// all, comes again is passed over at once, and records read again from the
// same text are copies of the first. An object that differs from the ones
// before anywhere reads as it reads alone, whatever a selection reads.
TEST(TextDecode, MembersThatRepeatReadAsAlone) {
  const std::string first =
      R"({"name": "a", "count": 7, "flag": true, "maybe": null, "numbers": [1], "owner": {"login": "l", "id": 1},)"
      R"( "labels": [{"name": "x"}], "when": "2026-01-02T03:04:05Z"})";
  const std::vector<std::string> seconds = {
      first,
      // A value that goes on where the one before ended.
      R"({"name": "b", "count": 71, "flag": true, "maybe": null})",
      R"({"name": "b", "count": 7, "flag": truex, "maybe": null})",
      R"({"name": "b", "count": 7, "flag": true, "maybe": nullx})",
      R"({"name": "b", "count": 7x, "flag": true})",
      R"({"name": "b", "count": 7, "flag": true, "maybe": null, "numbers": [1]])",
      R"({"name": "b", "count": 7, "flag": true, "maybe": null, "numbers": [1], "owner": {"login": "l", "id": 1}})",
      R"({"name": "b", "count": 7, "flag": true, "maybe": null, "numbers": [1], "owner": {"login": "l", "id": 12}})",
      // Records that differ from the ones read before, or only begin alike.
      R"({"name": "b", "owner": {"login": "m"}, "labels": [{"name": "x"}, {"name": "y"}]})",
      R"({"name": "b", "owner": {"login": "l", "id": 1}, "labels": [{"name": "x", "color": "c"}]})",
      R"({"name": "b", "owner": {"login": "l", "id": 1}x, "labels": []})",
      R"({"name": "b", "owner": {"login": "l", "id": 1}, "labels": [{"name": "x"}]])",
      R"({"name": "b", "owner": null, "labels": null})",
      // Cut off, or bad text, after members that repeat.
      R"({"name": "b", "count": 7, "flag": true)",
      R"({"name": "b", "count": 7, "flag": true,)",
      R"({"name": "b", "count": 7, "flag": true, "maybe": null "numbers": [1]})",
      R"({"name": "b", "count": 7, "flag": true ,, "maybe": null})",
      // Keys and white space that differ from the ones before.
      R"({"name": "b", "count": 7, "flags": true, "maybe": null})",
      R"({"name": "b", "count": 7, "fla": true, "maybe": null})",
      R"({"name": "b", "Count": 7, "flag": true})",
      R"({"name": "b", "count":7, "flag" : true,"maybe": null})",
      R"({"name": "b",  "count": 7, "flag": true})",
      R"({ "name": "b", "count": 7})",
      R"({"nam": "b", "count": 7})",
      R"({"count": 7, "name": "b", "flag": true})",
      R"({"name": "b"})",
      "{}",
  };
  for (const std::vector<std::string>& keys :
       {std::vector<std::string>{"name"}, {"name", "count", "owner"}, {"owner.login", "labels.name"}, {}}) {
    for (const auto& second : seconds) {
      SCOPED_TRACE(second);
      expectPageReadsAsAlone({first, first, second, first, second, first, second}, keys);
    }
  }
}

// An object or a list skipped inside one that differs is passed over as
// the one skipped before it where its text is the same; what follows it is
// checked all the same.
TEST(TextDecode, NestedValuesSkippedAgainReadAsAlone) {
  const std::string repo = R"({"full_name": "o/r", "clone_url": "http://h/o/r.git", "ids": [1, 2, 3]})";
  auto item = [](int n, const std::string& inner, const std::string& after) {
    const std::string id = std::to_string(n);
    return R"({"name": "n)" + id + R"(", "extra": {"id": )" + id + R"(, "repo": )" + inner + after + "}}";
  };
  const std::vector<std::pair<std::string, std::string>> seconds = {
      {repo, ""},
      {repo, R"(, "more": 1)"},
      {repo, "x"},
      {repo, ","},
      {repo.substr(0, repo.size() - 1), ""},
      {R"({"full_name": "o/r", "clone_url": "http://h/o/r.git", "ids": [1, 2, 4]})", ""},
      {R"({"full_name": "o/r", "clone_url": "http://h/o/r.git", "ids": [1, 2, 3], "x": 1})", ""},
      {"[" + repo + ", " + repo + "]", ""},
      {"[" + repo + ", " + repo + "x]", ""},
      {"[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14]", ""},
  };
  for (const std::vector<std::string>& keys : {std::vector<std::string>{"name"}, {}}) {
    for (const auto& [inner, after] : seconds) {
      SCOPED_TRACE(inner + after);
      const std::string page = expectPageReadsAsAlone(
          {item(1, repo, ""), item(2, repo, ""), item(3, inner, after), item(4, repo, ""), item(5, inner, after)},
          keys);
      EXPECT_EQ(viaText(page, std::vector<Mixed>{}), viaTree(page, std::vector<Mixed>{}));
    }
  }
}

TEST(TextDecode, ReadsAPageOfRecordsInOnePass) {
  std::string page = "[";
  for (int i = 1; i <= 3; ++i)
    page += R"({"number":)" + std::to_string(i) + R"(,"title":"t)" + std::to_string(i) +
            R"(","labels":[{"name":"bug"}],"assignee":null,"created_at":"2024-03-05T14:07:09Z","state":"open"},)";
  page.back() = ']';
  EXPECT_EQ(onePass(page, std::vector<Issue>{}), Pass::Done);
  std::vector<Issue> issues;
  ASSERT_FALSE(FromJSON(page, issues));
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[2].Number, 3u);
  EXPECT_EQ(issues[1].Title, "t2");
  EXPECT_EQ(issues[0].Labels.at(0).Name, "bug");
  EXPECT_EQ(FormatTime(issues[0].Times.CreatedAt, RFC3339), "2024-03-05T14:07:09Z");
}

}  // namespace
}  // namespace vn::data
