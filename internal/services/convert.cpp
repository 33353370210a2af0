#include "internal/services/convert.h"

#include <re2/re2.h>

#include "internal/platform/text/text.h"
#include "internal/services/patterns.h"
#include "internal/services/sdk.h"
#include "internal/settings/addresses.h"
#include "internal/transport/url.h"

namespace vn::services {

Repository repositoryFrom(const sdk::Repository& r) {
  Repository out;
  out.ActionsEnabled = r.HasActions;
  out.Website = r.Website;
  out.ID = r.ID;
  out.Name = r.Name;
  out.FullName = r.FullName;
  out.Description = r.Description;
  out.URL = r.HTMLURL;
  out.Private = r.Private;
  out.Internal = r.Internal;
  out.DefaultBranch = r.DefaultBranch;
  out.CloneURL = r.CloneURL;
  out.SSHURL = r.SSHURL;
  out.Archived = r.Archived;
  out.Template = r.Template;
  out.Fork = r.Fork;
  out.Mirror = r.Mirror;
  out.Empty = r.Empty;
  out.Stars = r.Stars;
  out.Forks = r.Forks;
  out.OpenIssues = r.OpenIssues;
  out.OpenPulls = r.OpenPulls;
  // The API record cannot tell an absent list from an empty one.
  if (!r.Topics.empty()) out.Topics = r.Topics;
  out.Language = r.Language;
  out.UpdatedAt = timestamp(r.Updated);
  if (r.Parent) out.Parent = std::make_shared<Repository>(repositoryFrom(*r.Parent));
  out.OriginalURL = r.OriginalURL;
  if (std::string source = settings::WithoutCredentials(r.OriginalURL); !source.empty()) out.Source = source;
  if (!r.MirrorInterval.empty()) out.MirrorInterval = r.MirrorInterval;
  return out;
}

Issue issueFrom(const sdk::Issue& i) {
  Issue out;
  if (i.Poster) out.Author = i.Poster->UserName;
  for (const auto& l : i.Labels)
    out.Labels.push_back(Label{l.ID, l.Name, l.Color, l.Description, l.Exclusive, l.IsArchived});
  out.Ref = i.Ref;
  out.ID = i.ID;
  out.Number = i.Index;
  out.Title = i.Title;
  out.Body = i.Body;
  out.URL = i.HTMLURL;
  out.State = i.State;
  out.CreatedAt = timestamp(i.Created);
  out.UpdatedAt = timestamp(i.Updated);
  if (i.Deadline) out.Deadline = timestamp(*i.Deadline);
  for (const auto& a : i.Assignees) out.Assignees.push_back(a.UserName);
  if (i.Milestone) out.Milestone = IssueMilestone{i.Milestone->ID, i.Milestone->Title};
  out.Comments = i.Comments;
  out.Locked = i.IsLocked;
  return out;
}

Issue discussionFrom(const sdk::Issue& i) {
  Issue out = issueFrom(i);
  out.Kind = i.PullRequest ? "pull" : "issue";
  if (i.PullRequest && i.PullRequest->HasMerged) out.State = "merged";
  return out;
}

std::int64_t lastPathNumber(std::string_view url) {
  auto u = transport::ParseURL(url);
  if (!u) return 0;
  std::string_view path = u->path;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return 0;
  auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto n = text::ParseInt(last, 10, 64);
  return n ? *n : 0;
}

std::string AddDraftPrefix(std::string_view title) {
  if (RE2::PartialMatch(title, patterns().draftTitle)) return std::string(title);
  return "WIP: " + std::string(title);
}

}  // namespace vn::services
