// Machine output of a long issue list: encoding 10,000 records as --json
// with 10 fields against reading the same records from the server's JSON
// text, in one run.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/terminal/io.h"
#include "internal/terminal/output/output.h"

namespace bench {

struct User {
  std::int64_t ID = 0;
  std::string Login;
  std::string FullName;
  std::string AvatarURL;
};
VN_RECORD(User, VN_FIELD(ID, "id"), VN_FIELD(Login, "login"), VN_FIELD(FullName, "full_name"),
          VN_FIELD(AvatarURL, "avatar_url"));

struct Label {
  std::int64_t ID = 0;
  std::string Name;
  std::string Color;
  std::string Description;
};
VN_RECORD(Label, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Color, "color"),
          VN_FIELD(Description, "description"));

struct Milestone {
  std::int64_t ID = 0;
  std::string Title;
  std::optional<vn::data::Time> DueOn;
};
VN_RECORD(Milestone, VN_FIELD(ID, "id"), VN_FIELD(Title, "title"), VN_FIELD(DueOn, "due_on"));

struct Issue {
  std::int64_t ID = 0;
  std::int64_t Number = 0;
  std::string Title;
  std::string Body;
  std::string State;
  User Author;
  std::vector<Label> Labels;
  std::vector<User> Assignees;
  // Null stands for no milestone; makeIssues leaves it so on every even index.
  std::shared_ptr<bench::Milestone> Due;
  std::int64_t Comments = 0;
  bool Locked = false;
  vn::data::Time CreatedAt;
  vn::data::Time UpdatedAt;
  std::optional<vn::data::Time> ClosedAt;
  std::string URL;
  std::string HTMLURL;
  std::string Repository;
};
// Ties each member to its JSON key, which need not resemble the member's name: Due goes by
// "milestone". The names in `fields` are keys from this list, so renaming one here means changing
// it there too.
VN_RECORD(Issue, VN_FIELD(ID, "id"), VN_FIELD(Number, "number"), VN_FIELD(Title, "title"), VN_FIELD(Body, "body"),
          VN_FIELD(State, "state"), VN_FIELD(Author, "author"), VN_FIELD(Labels, "labels"),
          VN_FIELD(Assignees, "assignees"), VN_FIELD(Due, "milestone"), VN_FIELD(Comments, "comments"),
          VN_FIELD(Locked, "locked"), VN_FIELD(CreatedAt, "created_at"), VN_FIELD(UpdatedAt, "updated_at"),
          VN_FIELD(ClosedAt, "closed_at"), VN_FIELD(URL, "url"), VN_FIELD(HTMLURL, "html_url"),
          VN_FIELD(Repository, "repository"));

constexpr int count = 10000;
// Ten of the seventeen keys of Issue. The body, by far the longest text of a record, is not among
// them, so the encoding benchmark handles much less text per record than the reading ones.
const std::string fields = "number,title,state,author,labels,assignees,comments,created_at,updated_at,url";

std::vector<Issue> makeIssues() {
  std::vector<Issue> issues(count);
  auto created = vn::data::ParseTime("2024-03-05T14:07:09Z");
  for (int i = 0; i < count; ++i) {
    auto& is = issues[static_cast<std::size_t>(i)];
    is.ID = 1000000 + i;
    is.Number = i + 1;
    is.Title = "Crash when the configuration directory is a symbolic link (#" + std::to_string(i) + ")";
    // The line feeds and quotes have to be escaped in JSON, so reading the body back involves more
    // than copying plain characters.
    is.Body = std::string(400, 'x') + "\n\nSteps:\n1. run it\n2. see \"the\" error";
    // Every third record is closed, starting with the first: indexes 0, 3 and 6 are closed, 1, 2,
    // 4 and 5 open. ClosedAt stays empty for both states.
    is.State = i % 3 ? "open" : "closed";
    is.Author = {42, "ann", "Ann Example", "https://forge.example/avatars/42"};
    is.Labels = {{1, "bug", "ee0701", "Something is broken"}, {2, "p1", "fbca04", ""}};
    is.Assignees = {{43, "bo", "Bo", "https://forge.example/avatars/43"}};
    // Odd indexes get a milestone allocated for them alone, 5,000 in all, so both the null and the
    // filled case occur.
    if (i % 2) is.Due = std::make_shared<Milestone>(Milestone{7, "v1.0", created});
    is.Comments = i % 17;
    is.CreatedAt = created;
    is.UpdatedAt = created;
    is.URL = "https://forge.example/api/v1/repos/team/tool/issues/" + std::to_string(i + 1);
    is.HTMLURL = "https://forge.example/team/tool/issues/" + std::to_string(i + 1);
    is.Repository = "team/tool";
  }
  return issues;
}

// Keeps only the length of what is written and never fails, so an error from the encoding
// benchmark comes from the output code and not from its destination.
struct Discard : vn::terminal::Writer {
  std::size_t bytes = 0;
  vn::Error Write(std::string_view data) override {
    bytes += data.size();
    return {};
  }
};

// Built at the first call and kept until the program ends, so references to it stay valid across
// benchmarks.
const std::vector<Issue>& issues() {
  static const auto v = makeIssues();
  return v;
}

// Encodes the shared records once, with no selection of fields. Both reading benchmarks fetch it
// before their loops, which keeps this work out of their times.
const std::string& serverText() {
  static const std::string text = [] {
    auto v = vn::data::ToValue(issues());
    std::string out;
    (void)vn::data::AppendJSON(out, *v, false);
    return out;
  }();
  return text;
}

void EncodeJSONWithTenFields(benchmark::State& state) {
  vn::terminal::JSONOutput out{.Fields = fields, .Allowed = vn::data::JSONFields(vn::data::RecordTypeOf<Issue>())};
  Discard w;
  for (auto _ : state) {
    if (auto err = out.Write(w, issues())) state.SkipWithError(err.Message().c_str());
  }
  // The writer outlives the loop and sums over all iterations, hence the division: 3 iterations
  // totalling 6,000 bytes report 2,000.
  state.counters["bytes_per_run"] = static_cast<double>(w.bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(EncodeJSONWithTenFields)->Unit(benchmark::kMillisecond);

void ReadServerJSONIntoRecords(benchmark::State& state) {
  const auto& text = serverText();
  for (auto _ : state) {
    // A new vector each time, so no iteration profits from storage left by the last; freeing the
    // records is timed as well.
    std::vector<Issue> read;
    if (auto err = vn::data::FromJSON(text, read)) state.SkipWithError(err.Message().c_str());
    benchmark::DoNotOptimize(read.data());
  }
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(ReadServerJSONIntoRecords)->Unit(benchmark::kMillisecond);

// A yardstick for the benchmark above: the same text parsed into a generic document, without
// filling any records.
void ParseServerJSONWithNlohmann(benchmark::State& state) {
  const auto& text = serverText();
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(ParseServerJSONWithNlohmann)->Unit(benchmark::kMillisecond);

}  // namespace bench

BENCHMARK_MAIN();
