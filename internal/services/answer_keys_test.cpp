#include "internal/services/answer_keys.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/platform/data/encode.h"
#include "internal/testing/filled_answer.h"
#include "internal/services/convert.h"
#include "internal/services/pulls.h"
#include "sdk/issues.h"
#include "sdk/pulls.h"
#include "sdk/repository.h"

namespace vn::services {
namespace {

std::string textOf(const data::Value* v) {
  std::string text = "(none)";
  if (v) {
    text.clear();
    (void)data::AppendJSON(text, *v, false);
  }
  return text;
}

data::Value valueOf(const auto& record) {
  auto v = data::ToValue(record);
  return v ? *v : data::Value();
}

// For every key that --json offers of the listing's records (Ours), what
// `read` gives (the records of the page read for the answer keys of that
// key alone) is what the whole conversion gives (`whole`), and each record
// the key holds has every field filled.
template <class Ours, class Read, class Sources>
void everyKeyIsRead(const data::Value& whole, Read read, Sources sources) {
  ASSERT_TRUE(whole.IsObject());
  for (const auto& key : data::JSONFields(data::RecordTypeOf<Ours>())) {
    const auto keys = sources({key});
    ASSERT_FALSE(keys.empty()) << key;
    const data::Value alone = read(keys);
    const data::Value* want = whole.Find(key);
    const data::Value* got = alone.IsObject() ? alone.Find(key) : nullptr;
    EXPECT_EQ(textOf(got), textOf(want)) << key;
    const bool records = want && (want->IsObject() ||
                                  (want->IsArray() && !want->GetArray().empty() && want->GetArray()[0].IsObject()));
    if (records) {
      std::vector<std::string> empty;
      testing::EmptyPlaces(*want, key, empty);
      EXPECT_TRUE(empty.empty()) << key << " leaves unread: " << ::testing::PrintToString(empty);
    }
  }
}

// An answer read for `keys` into API records and converted.
template <class API, class Convert>
data::Value converted(const std::string& page, const std::vector<std::string>& keys, Convert convert) {
  std::vector<API> read;
  data::NullEntries nulls;
  EXPECT_FALSE(data::FromJSON(page, read, nulls, keys)) << page;
  if (read.size() != 1) return {};
  return convert(std::move(read[0]));
}

TEST(AnswerKeys, EveryIssueKeyIsReadByEachWayOfReadingIt) {
  const std::string page = testing::FilledAnswer<sdk::Issue>();
  auto convert = [](sdk::Issue&& i) { return valueOf(discussionFrom(std::move(i))); };
  const data::Value whole = converted<sdk::Issue>(page, {}, convert);
  // A single answer goes through the API record.
  everyKeyIsRead<Issue>(
      whole, [&](const std::vector<std::string>& keys) { return converted<sdk::Issue>(page, keys, convert); },
      discussionSources);
  // Listings read the answer straight into their records.
  everyKeyIsRead<Issue>(
      whole,
      [&](const std::vector<std::string>& keys) {
        std::vector<Issue> read;
        data::NullEntries nulls;
        EXPECT_FALSE(data::FromJSONAs(page, read, nulls, discussionKeys(), keys)) << page;
        if (read.size() != 1) return data::Value();
        discussionRead(read[0]);
        return valueOf(read[0]);
      },
      discussionSources);
}

// A conversion that forgets a field of a record it makes (the milestone's
// title here) is named by the field's path.
void forgetTheMilestoneTitle() {
  const std::string page = testing::FilledAnswer<sdk::Issue>();
  auto convert = [](sdk::Issue&& i) {
    Issue out = discussionFrom(std::move(i));
    if (out.Milestone) out.Milestone->Title.clear();
    return valueOf(out);
  };
  everyKeyIsRead<Issue>(
      converted<sdk::Issue>(page, {}, convert),
      [&](const std::vector<std::string>& keys) { return converted<sdk::Issue>(page, keys, convert); },
      discussionSources);
}
TEST(AnswerKeys, AFieldLeftUnreadIsNamed) { EXPECT_NONFATAL_FAILURE(forgetTheMilestoneTitle(), "milestone.title"); }

TEST(AnswerKeys, EveryPullKeyIsReadByTheListing) {
  const std::string page = testing::FilledAnswer<sdk::PullRequest>({{"repo", &data::RecordTypeOf<sdk::Repository>()}});
  auto convert = [](sdk::PullRequest&& p) {
    auto got = pullFrom(std::move(p));
    return got ? valueOf(*got) : data::Value();
  };
  everyKeyIsRead<Pull>(
      converted<sdk::PullRequest>(page, {}, convert),
      [&](const std::vector<std::string>& keys) { return converted<sdk::PullRequest>(page, keys, convert); },
      pullSources);
}

}  // namespace
}  // namespace vn::services
