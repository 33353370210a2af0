/*
 * Checks the extension store and its two YAML formats against real files in a temporary directory
 * and against texts in memory. The store tests place good and broken manifests side by side and
 * expect the good one listed and the rest explained. The format tests send records through
 * encoding and decoding, and feed malformed input that must end in an exact or recognizable
 * message. Wording and positions are part of what is tested, so a changed message needs a change
 * here.
 */
#include "internal/extensions/extensions.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/testing/process.h"

namespace vn::extensions {
namespace {

TEST(ExtensionNames, ValidNamesAndRepositories) {
  for (auto [name, ok] : std::vector<std::pair<std::string, bool>>{{"hello", true},
                                                                   {"a-1", true},
                                                                   {std::string(39, 'a'), true},
                                                                   {std::string(40, 'a'), false},
                                                                   {"", false},
                                                                   {"Hello", false},
                                                                   {"-a", false},
                                                                   {"a-", false},
                                                                   {"../x", false}})
    EXPECT_EQ(ValidName(name), ok) << name;

  // The repository name is lowercased before it is split, so the capital in Foo is no error.
  auto gh = ParseRepositoryName("gh-Foo");
  ASSERT_TRUE(gh);
  EXPECT_EQ(gh->Prefix, "gh");
  EXPECT_EQ(gh->Name, "foo");
  // Here the prefix matches but no name follows, so the name is at fault; Tool has no known prefix
  // and is quoted as given, capital included.
  EXPECT_EQ(ParseRepositoryName("vn-").error().Message(),
            "invalid extension name \"\": use lowercase letters, digits and hyphens");
  EXPECT_EQ(ParseRepositoryName("Tool").error().Message(),
            "extension repository \"Tool\" must be named vn-NAME or gh-NAME");
}

TEST(ExtensionStore, ListsGoodExtensionsBesideBrokenOnes) {
  testing::TempDir dir;
  Store store{dir.Join("extensions")};
  // The directory does not exist yet, which counts as an empty store.
  auto empty = store.List();
  EXPECT_TRUE(empty.Value.empty());
  EXPECT_FALSE(empty.Err);
  EXPECT_TRUE(errors::Is(store.Lookup("hello").error(), ErrNotInstalled));

  // The one good entry. Its unknown key shows that manifests are read leniently, unlike
  // vn-extension.yml.
  dir.Write("extensions/hello/manifest.yml",
            "name: hello\nprefix: vn\nkind: binary\nhost: http://h/\nowner: o\nrepo: vn-hello\nsha256: ab\nunknown: 1\n"
            "metadata:\n  description: Says hello\n  aliases:\n    hi: hello\n");
  // None of the six entries from here on may be listed. This one and the dotted one are passed
  // over; the other four are reported: broken does not parse, other names hello, noprefix has no
  // prefix and huge is over the limit.
  dir.Write("extensions/nomanifest/x", "");
  dir.Write("extensions/broken/manifest.yml", "name: [\n");
  dir.Write("extensions/other/manifest.yml", "name: hello\nprefix: vn\n");
  dir.Write("extensions/noprefix/manifest.yml", "name: noprefix\n");
  dir.Write("extensions/.staging-1/manifest.yml", "name: .staging-1\nprefix: vn\n");
  dir.Write("extensions/huge/manifest.yml", "name: huge\nprefix: vn\n#" + std::string(2 << 20, 'x') + "\n");

  auto list = store.List();
  ASSERT_EQ(list.Value.size(), 1u);
  const auto& e = list.Value[0];
  EXPECT_EQ(e.Name, "hello");
  EXPECT_EQ(e.Repository(), "o/vn-hello");
  EXPECT_EQ(e.Path(), dir.Join("extensions/hello/vn-hello"));
  EXPECT_EQ(e.Metadata.Description, "Says hello");
  EXPECT_EQ(e.Metadata.Aliases.at("hi"), "hello");
  const std::string msg = list.Err.Message();
  EXPECT_NE(msg.find("parse " + dir.Join("extensions/broken/manifest.yml") + ": "), std::string::npos) << msg;
  EXPECT_NE(msg.find("; reinstall extension broken with vn extension install --force, or remove it"),
            std::string::npos);
  EXPECT_NE(msg.find(dir.Join("extensions/other/manifest.yml") + " does not describe extension other"),
            std::string::npos);
  EXPECT_NE(msg.find("does not describe extension noprefix"), std::string::npos);
  // The size is 24 bytes of text and line ends plus 2 << 20, or 2097152, bytes of filler.
  EXPECT_NE(msg.find(dir.Join("extensions/huge/manifest.yml") +
                     " is 2097176 bytes, over the limit of 1048576 bytes; reinstall extension huge with vn extension "
                     "install --force, or remove it"),
            std::string::npos)
      << msg;
  EXPECT_EQ(store.Names(), std::set<std::string>{"hello"});
}

TEST(ExtensionStore, ManifestRoundTrip) {
  Manifest m;
  m.Name = "hello";
  m.Prefix = "gh";
  m.Kind = "script";
  m.Host = "https://github.com";
  m.RepoID = 42;
  m.SHA256 = std::string(64, 'a');
  m.Credentials = true;
  m.Metadata.Aliases = {{"hi", "say \"hi there\""}};
  auto text = EncodeManifest(m);
  ASSERT_TRUE(text);
  // Flags that are false are not written, so the key itself must be absent.
  EXPECT_EQ(text->find("pinned"), std::string::npos) << *text;
  auto back = DecodeManifest(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Host, m.Host);
  EXPECT_EQ(back->RepoID, 42);
  EXPECT_TRUE(back->Credentials);
  EXPECT_EQ(back->Metadata.Aliases, m.Metadata.Aliases);

  // A key of control bytes is escaped past the length of an implicit key.
  m.Metadata.Aliases = {{std::string(300, '\x10'), "x"}, {"@\x10", "y"}};
  // An escaped byte takes at least four characters, so 300 of them come to 1200 or more, beyond
  // the 1024 that YAML allows an implicit key.
  text = EncodeManifest(m);
  ASSERT_TRUE(text) << text.error().Message();
  back = DecodeManifest(*text);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->Metadata.Aliases, m.Metadata.Aliases);

  // Text that is not UTF-8 would come back changed: it is refused.
  for (const auto& [field, where] : {std::pair{&Metadata::Description, "metadata.description"},
                                     std::pair{&Metadata::Completion, "metadata.completion"}}) {
    // A copy of a record that has just been encoded, with one field spoilt, so the error can come
    // from that field alone. The byte 0xff occurs nowhere in UTF-8.
    Manifest bad = m;
    bad.Metadata.*field = "a\xff";
    auto refused = EncodeManifest(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message(), fmt::format("encode manifest: the text at \"{}\" is not valid UTF-8", where));
  }
}

TEST(ExtensionStore, HostileManifestsEndWithAnError) {
  testing::TempDir dir;
  Store store{dir.Join("extensions")};
  // Broken syntax, 5000 nested brackets and a bad byte must each come back as an error with a line
  // number, not as a crash. The last text is well formed except for the byte 0xff.
  for (const std::string& text : std::vector<std::string>{",", ",'", ",s:ss", "name: x\n,\n", std::string(5000, '['),
                                                          "name: x\nprefix: vn\nmetadata: {description: \"\xff\"}\n"}) {
    dir.Write("extensions/x/manifest.yml", text);
    auto e = store.Lookup("x");
    ASSERT_FALSE(e) << text.substr(0, 20);
    EXPECT_THAT(e.error().Message(),
                ::testing::StartsWith("parse " + dir.Join("extensions/x/manifest.yml") + ": yaml: line "));
  }
}

TEST(ExtensionMetadata, ParsesStrictly) {
  for (const char* ok : {"", "# nothing\n", "completion: complete\n"}) EXPECT_TRUE(ParseMetadata(ok)) << ok;
  // Near misses of aliases and platforms, which a lenient reader would drop in silence, then a
  // list that is never closed.
  for (const char* bad : {"alias:\n  x: y\n", "platform: [linux]\n", "description: [\n"}) {
    auto m = ParseMetadata(bad);
    ASSERT_FALSE(m) << bad;
    EXPECT_EQ(m.error().Message().rfind("parse vn-extension.yml: ", 0), 0u) << m.error().Message();
  }
  EXPECT_EQ(ParseMetadata("completion: Complete\n").error().Message(),
            "parse vn-extension.yml: completion must be complete");
  // One byte over the limit. The text is a single comment, so it is the size alone that is
  // refused.
  EXPECT_EQ(ParseMetadata(std::string((1 << 20) + 1, '#')).error().Message(), "vn-extension.yml is larger than 1 MiB");

  // Hostile files end with what is wrong and where; bytes that are not UTF-8
  // are refused rather than changed.
  const struct {
    std::string text, want;
  } hostile[] = {
      {",", "yaml: line 1: did not find expected node content"},
      {",'", "yaml: line 1: did not find expected node content"},
      {",s:ss", "yaml: line 1: did not find expected node content"},
      {"description: \"a\xff\"\n", "yaml: line 1, column 16: the text is not valid UTF-8"},
      {"aliases:\n  \xc1\x80\x10: x\n", "yaml: line 2, column 3: the text is not valid UTF-8"},
      {"aliases: " + std::string(200, '[') + std::string(200, ']') + "\n",
       "yaml: line 1, column 109: the document nests deeper than 100 levels here"},
  };
  // Positions count from 1. In the bad description 13 characters precede the quote, so 0xff is at
  // column 16. The brackets start at column 10 inside a mapping that is already one level, so the
  // hundredth bracket, at column 109, opens level 101.
  for (const auto& c : hostile) {
    auto m = ParseMetadata(c.text);
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error().Message(), "parse vn-extension.yml: " + c.want);
  }
}

TEST(ExtensionMetadata, AliasesAndPlatforms) {
  Metadata m;
  m.Aliases = {{"review-all", "pr list --state \"all open\""}, {"empty", ""}, {"bad", "'open"}};
  auto words = m.Alias("review-all");
  ASSERT_TRUE(words);
  EXPECT_EQ(*words, (std::vector<std::string>{"pr", "list", "--state", "all open"}));
  for (const char* name : {"Review", "2fa"})
    EXPECT_EQ(m.Alias(name).error().Message(), "its name must use lowercase letters, digits and hyphens");
  // This alias exists but holds no words; in bad, a quote is never closed.
  EXPECT_EQ(m.Alias("empty").error().Message(), "it needs arguments for the extension, such as empty");
  EXPECT_EQ(m.Alias("bad").error().Message().rfind("its arguments cannot be parsed: ", 0), 0u);

  // A record that lists no platforms supports them all; a bare system covers its architectures, a
  // pair just itself.
  EXPECT_TRUE(Metadata{}.Supports("linux", "arm64"));
  Metadata linux;
  linux.Platforms = {"linux"};
  EXPECT_TRUE(linux.Supports("linux", "arm64"));
  Metadata amd;
  amd.Platforms = {"linux/amd64"};
  EXPECT_FALSE(amd.Supports("linux", "arm64"));
  EXPECT_TRUE(amd.Supports("linux", "amd64"));
}

}  // namespace
}  // namespace vn::extensions
