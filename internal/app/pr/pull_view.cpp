/*
 * Turns one pull request with its reviews, checks and blockers into a discussionView. Fixed header
 * values are set at once, while meta, fields and extra are lambdas that whoever shows the view
 * calls later. State, head, mergeability, check and reviewer texts are worked out beforehand and
 * captured by value, so the view outlives the arguments of pullView. Only extra takes a context
 * and a target, which it passes to pullReviewComments to build the thread entries.
 */
#include "internal/app/pr/pull_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "internal/terminal/output/format.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

// The first matching reason wins, so the order is the priority: a draft with conflicts reports
// only the draft. A closed draft fails the first test and gets an empty text like other pulls that
// are not open.
std::string mergeability(const std::string& repository, const services::Pull& pull,
                         const std::vector<services::IssueReference>& blockers) {
  if (pull.Draft && pull.State == "open")
    return fmt::format("no \u2014 draft; mark it ready with: vn pr ready {}", pull.Number);
  if (pull.State != "open") return "";
  if (pull.HeadRemoteDeleted) return "no \u2014 head branch deleted";
  if (!blockers.empty()) return "no \u2014 blocked by " + issueReferences(repository, blockers);
  if (!pull.Mergeable) return "no \u2014 conflicts with " + pull.Base;
  return "yes";
}

}  // namespace

std::string pullStateText(const services::Pull& pull) {
  // Merged is tested before the state, so a merged pull shows as merged whatever State holds. A
  // closed draft shows its plain state.
  if (pull.Merged) return "merged";
  if (pull.Draft && pull.State == "open") return "draft";
  return pull.State;
}

// Lists authors of effective reviews first, then requested users and teams that have no such
// review.
std::string reviewerSummary(const std::vector<services::Review>& reviews, const services::Pull& pull) {
  std::vector<std::string> entries;
  std::set<std::string> named;
  for (const auto& r : services::EffectiveReviews(reviews)) {
    // A state without a case below is shown exactly as the service spells it.
    std::string label = r.State;
    if (r.State == "APPROVED") {
      label = "Approved";
    } else if (r.State == "REQUEST_CHANGES") {
      label = "Changes requested";
    } else if (r.State == "COMMENT") {
      label = "Commented";
    } else if (r.State == "PENDING") {
      label = "Pending";
    } else if (r.State == "REQUEST_REVIEW") {
      label = "Requested";
    }
    if (r.Dismissed) label += " (dismissed)";
    entries.push_back(r.Author + " (" + label + ")");
    // Names are folded to lower case, so a review by Bob keeps a request for bob from appearing as
    // a second entry.
    named.insert(text::ToLower(r.Author));
  }
  for (const auto* list : {&pull.Reviewers, &pull.ReviewerTeams}) {
    for (const auto& name : *list) {
      if (!named.contains(text::ToLower(name))) entries.push_back(name + " (Requested)");
    }
  }
  return joined(entries);
}

discussionView pullView(const std::string& repository, const services::Pull& pull,
                        const std::vector<services::Review>& reviews, const std::vector<services::Check>& checks,
                        const std::vector<services::IssueReference>& blockers) {
  const std::string state = pullStateText(pull);
  const std::string head = terminal::pullHead(repository, pull.Head, pull.HeadRepo, pull.Number);
  discussionView v;
  v.view.Title = pull.Title;
  v.view.ID = fmt::format("#{}", pull.Number);
  v.view.Badges = {terminal::stateBadge(state)};
  v.view.Body = pull.Body;
  v.view.URL = pull.URL;
  v.view.Kind = "pull request";
  v.number = pull.Number;
  v.comments = pull.Comments;
  // The time arrives with the call, so the age of the pull is measured when the line is shown, not
  // when the view is built.
  v.meta = [pull, head](const data::Time& now) {
    if (!pull.Merged) {
      return fmt::format("{} wants to merge into {} from {} \u2022 {}", pull.Author, pull.Base, head,
                         whenText(now, pull.CreatedAt.value_or("")));
    }
    std::string merger = pull.MergedBy.value_or("");
    // Without a recorded merger the author stands in, and a missing merge time drops the bullet
    // and the age altogether.
    if (merger.empty()) merger = pull.Author;
    std::string out = merger + " merged into " + pull.Base + " from " + head;
    if (pull.MergedAt) out += " \u2022 " + whenText(now, *pull.MergedAt);
    return out;
  };
  const std::string mergeable = mergeability(repository, pull, blockers);
  const std::string summary = checkSummary(checks);
  // An empty summary stays empty, so the command hint never appears without counts before it.
  const std::string checksTTY = summary.empty() ? "" : fmt::format("{} (vn pr checks {})", summary, pull.Number);
  const std::string reviewers = reviewerSummary(reviews, pull);
  v.fields = [pull, state, head, mergeable, summary, checksTTY, reviewers](const data::Time&) {
    std::vector<terminal::Cell> labels;
    for (const auto& l : pull.Labels) labels.push_back(terminal::Cell{.Text = l.Name, .Color = l.Color});
    std::vector<terminal::Field> f;
    // State, author, base and head are piped only because the badge and the meta line already
    // carry them on a terminal.
    f.push_back({.Label = "State", .Value = state, .PipedOnly = true});
    f.push_back({.Label = "Author", .Value = pull.Author, .PipedOnly = true});
    f.push_back({.Label = "Base", .Value = pull.Base, .PipedOnly = true});
    f.push_back({.Label = "Head", .Value = head, .PipedOnly = true});
    f.push_back({.Label = "Labels", .Cells = labels});
    f.push_back({.Label = "Assignees", .Value = joined(pull.Assignees)});
    f.push_back({.Label = "Reviewers", .Value = reviewers});
    f.push_back({.Label = "Milestone", .Value = pull.Milestone ? pull.Milestone->Title : ""});
    // Two entries share this label: the terminal one adds the command hint, the piped one holds
    // the bare counts. Their flags exclude each other, so one output shows one of them.
    f.push_back({.Label = "Checks", .Value = checksTTY, .TTYOnly = true});
    f.push_back({.Label = "Checks", .Value = summary, .PipedOnly = true});
    f.push_back({.Label = "Mergeable", .Value = mergeable});
    f.push_back({.Label = "Comments", .Value = std::to_string(pull.Comments), .PipedOnly = true});
    f.push_back({.Label = "Number", .Value = std::to_string(pull.Number), .PipedOnly = true});
    return f;
  };
  v.extra = [reviews](const Context& ctx, std::int64_t number, const target& t) {
    return pullReviewComments(ctx, number, reviews, t);
  };
  return v;
}

// Review entries come first in the order given, followed by inline comments; nothing is sorted by
// time here. Any failure discards the entries gathered so far.
Result<std::vector<discussionComment>> pullReviewComments(const Context& ctx, std::int64_t number,
                                                          const std::vector<services::Review>& reviews,
                                                          const target& t) {
  std::vector<discussionComment> out;
  for (const auto& r : reviews) {
    std::string heading;
    if (r.State == "APPROVED") {
      heading = "approved these changes";
    } else if (r.State == "REQUEST_CHANGES") {
      heading = "requested changes";
    } else if (r.State == "COMMENT") {
      heading = "reviewed";
    } else {
      // Pending reviews and review requests are among the states that produce no thread entry;
      // reviewerSummary still labels them.
      continue;
    }
    std::string state = r.State;
    // The suffix goes on both texts, so the heading and the review attribute agree, as in
    // "requested changes (dismissed)" and "REQUEST_CHANGES (dismissed)".
    if (r.Dismissed) {
      heading += " (dismissed)";
      state += " (dismissed)";
    }
    // A review entry has 0 where an inline comment below carries its own ID.
    out.push_back({r.Author, heading, r.SubmittedAt.value_or(""), r.Body, 0, {"review", state}});
  }
  // Must come before the dereference in the next statement, and it applies even when reviews is
  // empty.
  if (!t.client) return Fail(errors::New("no client for the target's instance"));
  auto inline_ = services::Reviews{*t.client, t.Repo}.reviewComments(ctx, number, reviews, true);
  if (!inline_) return Fail(inline_.error());
  for (const auto& c : *inline_) {
    out.push_back(
        {c.Author, "commented on " + c.Location(), c.CreatedAt.value_or(""), c.Body, c.ID, {"path", c.Location()}});
  }
  return out;
}

}  // namespace vn::app
