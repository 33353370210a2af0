/*
 * Checks that the two ways of reading a list of issues and pull requests give the same result. A
 * table of JSON pages, both well formed and broken, is crossed with several selections of output
 * keys. For each pair a helper reads the page once into API records that it converts, and once
 * straight through the key table, then compares success, null entries and the JSON written from
 * each record. Neither way is checked against fixed expected text, so a mistake they share would
 * pass.
 */
#include "internal/services/convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/platform/data/encode.h"
#include "internal/platform/data/read_as.h"

namespace vn::services {
namespace {

// A page read through discussionKeys against the same page read into API
// records and converted: the records, the null entries and the failures
// must be the same.
void readAlike(const std::string& page, const std::vector<std::string>& fields, const std::string& what) {
  // An empty selection stays an empty key list, which reads every key. Otherwise the output names
  // are turned into API names, such as "author" into user.login, and both readers get the same
  // list.
  const std::vector<std::string> keys = fields.empty() ? std::vector<std::string>() : discussionSources(fields);
  std::vector<sdk::Issue> answer;
  data::NullEntries answerNulls;
  Error viaAnswer = data::FromJSON(page, answer, answerNulls, keys);
  std::vector<Issue> read;
  data::NullEntries readNulls;
  Error viaKeys = data::FromJSONAs(page, read, readNulls, discussionKeys(), keys);
  // Only the fact of failing is compared, not the text; the message prints both errors to help
  // when they differ. A fatal assertion in this helper leaves the helper alone, so the caller goes
  // on to the next page.
  ASSERT_EQ(bool(viaAnswer), bool(viaKeys)) << what << ": " << viaAnswer.Message() << " | " << viaKeys.Message();
  // After a failure the two lists may hold whatever was read so far, and that is not compared.
  if (viaAnswer) return;
  EXPECT_EQ(answerNulls, readNulls) << what;
  // Fatal, since the loop below indexes both lists with the same k.
  ASSERT_EQ(answer.size(), read.size()) << what;
  for (std::size_t k = 0; k < read.size(); ++k) {
    // Completes the record first; without it a plain issue would have an empty Kind and a merged
    // pull request its internal mark, and neither would match.
    discussionRead(read[k]);
    // Goes through the rvalue overload, so the moving conversion is what is tested. Each answer[k]
    // is used just this once.
    auto want = data::ToValue(discussionFrom(std::move(answer[k])));
    auto got = data::ToValue(read[k]);
    ASSERT_TRUE(want && got) << what;
    std::string a, b;
    ASSERT_FALSE(data::AppendJSON(a, *want, false));
    ASSERT_FALSE(data::AppendJSON(b, *got, false));
    // Comparing the written JSON covers the fields of the record at once, with nulls and list
    // order, and a mismatch shows both texts.
    EXPECT_EQ(a, b) << what << " item " << k;
  }
}

TEST(DiscussionKeys, ReadAPageAsTheAPIRecordsConvertedDo) {
  const std::string user = R"({"id":2,"login":"bo","full_name":"Bo Okafor","avatar_url":"u"})";
  const std::string bug = R"({"id":1,"name":"bug","color":"d73a4a","description":"broken","url":"x"})";
  // An item with most keys filled, and some awkward values among them: null entries inside labels
  // and assignees, an assignee without a login, a time with an offset, one with a fraction of a
  // second, and keys the output has no use for.
  const std::string full = R"({"id":2000,"url":"api","html_url":"http://h/o/r/issues/7","number":7,"user":)" + user +
                           R"(,"original_author":"","title":"Lamp","body":"dusk","ref":"main","labels":[)" + bug +
                           R"(,null,{"id":3,"name":"x","exclusive":true,"is_archived":true}],)"
                           R"("milestone":{"id":4,"title":"v1","state":"open"},"assignees":[)" +
                           user +
                           R"(,null,{"id":5}],"state":"open","is_locked":true,"comments":3,)"
                           R"("created_at":"2026-03-08T13:40:00Z","updated_at":"2026-03-08T15:40:00+02:00",)"
                           R"("closed_at":null,"due_date":"2026-04-01T00:00:00.5Z","pull_request":null,)"
                           R"("repository":{"id":7,"name":"r","owner":"o","full_name":"o/r"}})";
  // The first text names the case in failure messages. State is placed both before and after
  // pull_request because the table reader meets the keys in the order of the text. Full items
  // stand on both sides of odd ones to show that nothing is carried over from one record to the
  // next. The broken pages at the end check that both ways fail together.
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"every key", "[" + full + "]"},
      {"repeated items", "[" + full + "," + full + ",null," + full + "]"},
      {"merged, state after", R"([{"number":1,"pull_request":{"merged":true},"state":"closed"}])"},
      {"merged, state before", R"([{"number":1,"state":"closed","pull_request":{"merged":true,"merged_at":null}}])"},
      {"unmerged pull", R"([{"number":1,"pull_request":{"merged":false,"draft":true},"state":"open"}])"},
      {"nulls", R"([{"number":1,"user":null,"labels":null,"assignees":null,"milestone":null,"created_at":null,)"
                R"("updated_at":null,"due_date":null,"title":null}])"},
      {"nulls, from the tree", R"([{"id":1,"id":2,"user":null,"labels":null,"assignees":null,)"
                               R"("milestone":null,"created_at":null,"due_date":null,"pull_request":null}])"},
      {"empty records", R"([{"number":1,"user":{},"labels":[{}],"assignees":[{}],"milestone":{}}])"},
      {"zero and zoned times",
       R"([{"created_at":"0001-01-01T00:00:00Z","updated_at":"2026-03-08t13:40:00z","due_date":"2026-03-08T13:40:00-07:30"}])"},
      // Year 1 is the forge's "no time" at any hour; the rest stand as written.
      {"times written as stamps",
       R"([{"created_at":"0001-01-01T05:00:00Z","updated_at":"2026-03-08T13:40:00Z","closed_at":"2024-02-29T23:59:59Z"}])"},
      {"keys in other cases",
       R"([{"Number":2,"TITLE":"t","Html_Url":"h","User":{"LOGIN":"x"},"Labels":[{"NAME":"n"}]}])"},
      {"authors that take turns", "[" + full + R"(,{"user":{"login":"al","id":3}},)" + full + "]"},
      // A key given twice is the tree's to settle: the whole page is read
      // from it.
      {"read from the tree", "[" + full + R"(,{"id":1,"id":2,"user":{"login":"al"}},)" + full + "]"},
      {"no list", "null"},
      {"an empty list", "[]"},
      {"labels not a list", R"([{"labels":"bug"}])"},
      {"a user that is a number", R"([{"user":5}])"},
      {"assignees an object", R"([{"assignees":{}}])"},
      {"a time that is no time", R"([{"created_at":"yesterday"}])"},
      {"a number for a title", R"([{"title":5}])"},
      {"cut short", "[" + full.substr(0, full.size() / 2)},
      {"not a list", R"({"number":1})"},
  };
  // The empty selection reads everything. The others cover nested keys (author, labels.name),
  // whole objects (labels, milestone) and kind, which is made from pull_request.
  const std::vector<std::vector<std::string>> selections = {
      {},
      {"number", "title", "state", "labels", "author", "updated_at"},
      {"author"},
      {"assignees", "kind"},
      {"labels.name", "milestone", "due_date"},
  };
  for (const auto& [what, page] : pages) {
    // The number in the label is the size of the selection, so "(0 keys)" is the run that reads
    // every key.
    for (const auto& fields : selections)
      readAlike(page, fields, what + " (" + std::to_string(fields.size()) + " keys)");
  }
}

}  // namespace
}  // namespace vn::services
