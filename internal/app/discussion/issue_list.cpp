/*
 * Supplies what issue listings share: the wording, the table, the filter values and the matching
 * web address. issueListSpec takes its noun from issueListNoun, so the empty message and the
 * context line use the same words. State and kind travel as plain strings, and a kind other than
 * "pulls" or "all" is treated as issues. Only issueFilters needs the target's client; the other
 * functions work from their arguments.
 */
#include "internal/app/discussion/issue_list.h"

#include <fmt/format.h>

#include "internal/app/frame/tables.h"
#include "internal/platform/text/text.h"
#include "internal/services/labels.h"
#include "internal/services/milestones.h"
#include "internal/terminal/time_text.h"
#include "internal/platform/urls/urls.h"

namespace vn::app {

// State "closed" with kind "all" gives "closed issues and pull requests"; an empty state adds no
// word, just like "all".
std::string issueListNoun(const std::string& state, const std::string& kind) {
  std::string noun = kind == "pulls" ? "pull requests" : kind == "all" ? "issues and pull requests" : "issues";
  if (state != "all" && !state.empty()) noun = state + " " + noun;
  return noun;
}

listSpec<services::Issue> issueListSpec(const std::string& state, const std::string& kind,
                                        const std::string& repository, bool filtered) {
  listSpec<services::Issue> spec;
  // The order is fixed by spec.Fill below, which writes cells 0 to 6 by index. A column added or
  // moved here needs the same change there and in the row size.
  spec.Columns = {
      {.Header = "ID", .Prefix = "#"},
      {.Header = "Title", .Flex = true},
      {.Header = "Labels", .Flex = true},
      {.Header = "State", .PipedOnly = state == "open"},
      {.Header = "Kind", .PipedOnly = kind != "all"},
      {.Header = "Author"},
      {.Header = "Updated"},
  };
  spec.Fill = [](const services::Issue& i, std::vector<terminal::Cell>& row) {
    const std::string_view color = lookup(stateColors, i.State);
    // Written into the cells in place: a row of a long listing costs no
    // moves, and a piped one no new texts.
    row.resize(7);
    row[0].Text = std::to_string(i.Number);
    row[0].Link = i.URL;
    row[0].Color = color;
    row[1].Text = i.Title;
    // Names are appended to the cell, not assigned, so the row must arrive with this text empty.
    // Labels "bug" and "ui" become "bug, ui".
    for (std::size_t k = 0; k < i.Labels.size(); ++k) {
      if (k > 0) row[2].Text.append(", ");
      row[2].Text.append(i.Labels[k].Name);
    }
    row[3].Text = i.State;
    row[3].Color = color;
    row[4].Text = i.Kind;
    row[5].Text = i.Author;
    // An issue without an update time leaves the cell's time untouched.
    if (i.UpdatedAt) row[6].Time = data::ParseTime(*i.UpdatedAt);
  };
  spec.Row = rowOf(spec.Fill);
  // These are the record keys that Fill uses. A listing decodes just the keys named here, so a
  // cell that shows another field stays blank until its key is added. "url" is kept apart because
  // it feeds nothing but the link of the first cell.
  spec.Reads = {"number", "state", "title", "labels.name", "kind", "author", "updated_at"};
  spec.LinkReads = {"url"};
  const std::string noun = issueListNoun(state, kind);
  spec.Empty = "no " + noun + (filtered ? " match your filters" : "") + " in " + repository;
  spec.Context = noun + " in " + repository;
  return spec;
}

Result<std::pair<std::string, std::string>> issueFilters(const Context& ctx, const target& t,
                                                         const std::vector<std::string>& labels,
                                                         const std::vector<std::string>& milestones) {
  std::pair<std::string, std::string> out;
  // Returns before the client check, so a target without a client is fine as long as nothing is
  // filtered.
  if (labels.empty() && milestones.empty()) return out;
  if (!t.client) return Fail(errors::New("no client for the target's instance"));
  if (!labels.empty()) {
    // Labels are checked and then passed on by name, whereas milestones below are replaced by the
    // values FilterIDs returns.
    if (Error err = services::Labels{*t.client, t.Repo, ""}.RequireFilterNames(ctx, labels)) return Fail(err);
    out.first = text::Join(labels, ",");
  }
  if (!milestones.empty()) {
    auto values = services::Milestones{*t.client, t.Repo}.FilterIDs(ctx, milestones);
    if (!values) return Fail(values.error());
    out.second = text::Join(*values, ",");
  }
  return out;
}

std::string issuesURL(const std::string& instance, const std::string& repository, const std::string& kind,
                      const std::string& state, const std::string& search, bool noAssignee) {
  std::string base = instance;
  while (!base.empty() && base.back() == '/') base.pop_back();
  urls::QueryValues q;
  q["state"] = {state};
  if (!search.empty()) q["q"] = {search};
  if (noAssignee) q["assignee"] = {"(none)"};
  return fmt::format("{}/{}/{}?{}", base, repository, kind == "pulls" ? "pulls" : "issues", urls::EncodeQuery(q));
}

}  // namespace vn::app
