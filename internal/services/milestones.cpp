#include "internal/services/milestones.h"

#include <fmt/format.h>

#include <map>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/helpers.h"
#include "internal/services/name_or_id.h"
#include "sdk/labels.h"

namespace vn::services {

Milestone milestoneFrom(const sdk::Milestone& m) {
  Milestone out;
  out.ID = m.ID;
  out.Title = m.Title;
  out.Description = m.Description;
  out.State = m.State;
  if (m.Deadline) out.Deadline = timestamp(*m.Deadline);
  out.OpenIssues = m.OpenIssues;
  out.ClosedIssues = m.ClosedIssues;
  return out;
}

Milestone Milestones::from(const sdk::Milestone& m) const {
  Milestone out = milestoneFrom(m);
  std::string base = Client.BaseURL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  out.URL = fmt::format("{}/{}/milestone/{}", base, Repository, m.ID);
  return out;
}

Result<std::vector<Milestone>> Milestones::AllIn(const Ctx& ctx, const std::string& state) const {
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  auto got = callAll<sdk::Milestone>(ctx, Client, 100, [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& page) {
    sdk::ListMilestoneOption opt;
    opt.List = page;
    opt.State = state;
    return api.Repositories.ListMilestones(c, owner, name, opt);
  });
  if (!got) return Fail(Classify(got.error(), "repository", Repository, ""));
  std::vector<Milestone> out;
  out.reserve(got->size());
  for (const auto& m : *got) {
    if (m.ID == 0 && m.Title.empty()) continue;  // a null entry
    out.push_back(from(m));
  }
  return out;
}

Result<std::vector<std::string>> Milestones::FilterIDs(const Ctx& ctx, const std::vector<std::string>& texts) const {
  auto all = AllIn(ctx, "all");
  if (!all) return Fail(all.error());
  NameOrID<Milestone> finder{"milestone", Repository, [](const Milestone& m) { return m.ID; },
                             [](const Milestone& m) { return m.Title; }};
  std::map<std::string, int> titled;
  for (const auto& m : *all) ++titled[m.Title];
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) {
    auto m = finder.Find(*all, t);
    if (!m) return Fail(m.error());
    // The server's filter is a comma-separated list of titles or IDs.
    if (titled[m->Title] == 1 && m->Title.find(',') == std::string::npos) {
      out.push_back(m->Title);
      continue;
    }
    const std::string id = std::to_string(m->ID);
    if (titled.find(id) == titled.end()) {
      out.push_back(id);
      continue;
    }
    return Fail(errors::New(fmt::format("milestone {} (ID {}) cannot filter issues: another milestone of {} is titled {}",
                                        text::Quote(m->Title), id, Repository, text::Quote(id))));
  }
  return out;
}

Result<Milestone> Milestones::FindOne(const Ctx& ctx, const std::string& text, bool byName) const {
  auto all = AllIn(ctx, "all");
  if (!all) return Fail(all.error());
  NameOrID<Milestone> finder{"milestone", Repository, [](const Milestone& m) { return m.ID; },
                             [](const Milestone& m) { return m.Title; }, byName, false};
  return finder.Find(*all, text);
}

}  // namespace vn::services
