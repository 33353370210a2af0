/*
 * Checks that the functions naming the API keys behind each output key leave none out. The shared
 * helper converts a sample entry once from a whole read and once per output key from a read
 * limited to the named API keys, then compares that key in both results. The tests feed it one
 * issue and a pull request with several forms of head. Output keys are taken from the record type,
 * so a new field is checked without changing the helper.
 */
#include <gtest/gtest.h>

#include "internal/platform/data/encode.h"
#include "internal/services/convert.h"
#include "internal/services/pulls.h"

namespace vn::services {
namespace {

// For every key of the output record, a listing that reads only the API keys
// the key is said to come from gives it the value a whole read gives.
template <class API, class Convert, class Sources>
void eachKeyComesFromItsSources(const std::string& entry, const data::RecordType& ours, Convert convert,
                                Sources sources) {
  auto converted = [&](const std::vector<std::string>& keys) -> data::Value {
    std::vector<API> got;
    data::NullEntries nulls;
    EXPECT_FALSE(data::FromJSON("[" + entry + "]", got, nulls, keys));
    // A failed read gives an empty value, which the caller's assertions catch, instead of an
    // access past the end of `got`.
    if (got.size() != 1) return {};
    auto v = data::ToValue(convert(std::move(got[0])));
    return v ? *v : data::Value();
  };
  // An empty key list means no restriction, so this reads the whole entry.
  const data::Value whole = converted({});
  ASSERT_TRUE(whole.IsObject());
  for (const auto& key : data::JSONFields(ours)) {
    const auto keys = sources({key});
    // Without this check an empty answer would read the whole entry again, and the comparison
    // would pass without proving anything.
    ASSERT_FALSE(keys.empty()) << key;
    const data::Value part = converted(keys);
    const data::Value* want = whole.Find(key);
    const data::Value* got = part.IsObject() ? part.Find(key) : nullptr;
    ASSERT_TRUE(want && got) << key;
    std::string a, b;
    (void)data::AppendJSON(a, *want, false);
    (void)data::AppendJSON(b, *got, false);
    EXPECT_EQ(b, a) << key;
  }
  EXPECT_TRUE(sources({"no_such_key"}).empty());
}

TEST(ListingSources, IssueKeys) {
  // Give a new field a value other than its default here. If the sample leaves it out, both reads
  // give the same empty value and a forgotten source goes unnoticed.
  const std::string issue =
      R"({"id":5,"url":"api/5","html_url":"web/5","number":7,"user":{"login":"alice"},"title":"T","body":"B",)"
      R"("ref":"main","labels":[{"id":1,"name":"bug","color":"d73a4a","description":"D"}],)"
      R"("milestone":{"id":2,"title":"v1"},"assignees":[{"login":"bo"}],"state":"closed","is_locked":true,)"
      R"("comments":3,"created_at":"2026-01-02T03:04:05Z","updated_at":"2026-01-03T03:04:05Z",)"
      R"("closed_at":"2026-01-04T03:04:05Z","due_date":"2026-02-01T00:00:00Z",)"
      R"("pull_request":{"merged":true,"merged_at":"2026-01-04T03:04:05Z"},"repository":{"full_name":"o/r"}})";
  eachKeyComesFromItsSources<sdk::Issue>(
      issue, data::RecordTypeOf<Issue>(), [](sdk::Issue&& i) { return discussionFrom(std::move(i)); },
      discussionSources);
}

TEST(ListingSources, PullKeys) {
  const std::string repo = R"({"full_name":"%s","clone_url":"%s.git","ssh_url":"ssh:%s","permissions":{"push":true}})";
  auto repoOf = [&](const std::string& name) {
    std::string out = repo;
    // Each round searches from the start and replaces one placeholder, so the loop ends only if
    // `name` does not itself contain "%s".
    for (auto at = out.find("%s"); at != std::string::npos; at = out.find("%s")) out.replace(at, 2, name);
    return out;
  };
  // The text is left open after `base`: each entry of `heads` supplies the closing brace, and the
  // last one adds nothing else, which gives a pull request with no head at all.
  const std::string pull =
      R"({"id":5,"url":"api/5","number":7,"user":{"login":"alice"},"title":"T","body":"B",)"
      R"("labels":[{"id":1,"name":"bug"}],"milestone":{"id":2,"title":"v1"},"assignees":[{"login":"bo"}],)"
      R"("requested_reviewers":[{"login":"cy"}],"requested_reviewers_teams":[{"name":"core"}],"state":"closed",)"
      R"("draft":true,"is_locked":true,"comments":3,"html_url":"web/7","mergeable":true,"merged":true,)"
      R"("merged_at":"2026-01-04T03:04:05Z","merge_commit_sha":"abc","merged_by":{"login":"dee"},)"
      R"("allow_maintainer_edit":true,"merge_base":"def","due_date":"2026-02-01T00:00:00Z",)"
      R"("created_at":"2026-01-02T03:04:05Z","updated_at":"2026-01-03T03:04:05Z","pin_order":1,)"
      R"("base":{"label":"main","ref":"main","sha":"b1","repo":)" +
      repoOf("o/r") + "}";
  // The head in a fork, gone with its repository, or in the base repository.
  const std::string heads[] = {
      R"(,"head":{"label":"alice:fix","ref":"refs/pull/7/head","sha":"h1","repo":)" + repoOf("alice/r") + "}}",
      R"(,"head":{"label":"alice:fix","ref":"refs/pull/7/head","sha":"h1"}})",
      R"(,"head":{"ref":"fix","sha":"h1"}})",
      "}",
  };
  for (const auto& head : heads) {
    SCOPED_TRACE(head);
    eachKeyComesFromItsSources<sdk::PullRequest>(
        pull + head, data::RecordTypeOf<Pull>(),
        [](sdk::PullRequest&& p) {
          auto got = pullFrom(std::move(p));
          return got ? *got : Pull{};
        },
        pullSources);
  }
}

}  // namespace
}  // namespace vn::services
