// Workflows: the server's list, the lookup by what users type, and the
// workflow files at a ref.
#include "internal/services/actions.h"

#include <fmt/format.h>

#include "internal/platform/sshsign/sshsign.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/lookups.h"
#include "internal/services/name_or_id.h"
#include "internal/services/sdk.h"

namespace vn::services {

namespace {

// Cuts at the last dot, so "ci.yml" gives "ci" and "a.b.yml" gives "a.b"; a text without a dot
// comes back whole.
std::string withoutExtension(const std::string& id) {
  auto dot = id.rfind('.');
  return dot == std::string::npos ? id : id.substr(0, dot);
}

// The test is case-sensitive and looks only at the text from the last dot on, so "ci.yaml" passes
// while "ci.YML" and "ci.yml.bak" do not.
bool workflowFile(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string_view ext = std::string_view(name).substr(dot);
  return ext == ".yml" || ext == ".yaml";
}

// A 404 whose message says the ref itself is unknown.
bool missingRef(const Error& err, const std::string& ref) {
  const transport::APIError* a = apiError(err);
  // The comma ends the match: for the ref "v1" the message must hold "[id: v1,", so one about
  // "v10" does not count.
  return a != nullptr && a->Status == 404 && a->RawMessage.find("[id: " + ref + ",") != std::string::npos;
}

}  // namespace

// An empty or unfamiliar state counts as enabled, which includes records built from a file.
bool Workflow::Enabled() const { return !State.starts_with("disabled"); }

std::string Workflow::Label() const {
  if (!Name.empty() && Name != ID) return Name + " (" + ID + ")";
  return ID;
}

// The initializer is positional, so its order must follow the fields of Workflow. The URL is the
// web page, not the API address.
Workflow workflowFrom(const sdk::ActionsWorkflow& w) { return Workflow{w.ID, w.Name, w.Path, w.State, w.HTMLURL}; }

Result<Workflow> FindWorkflow(const std::vector<Workflow>& workflows, std::string_view text, const std::string& scope) {
  const std::string t(text::TrimSpace(text));
  // The exact pass decides first and the second pass, which ignores case, runs only when it
  // matched nothing. With workflows named "Deploy" and "deploy", the text "deploy" finds one,
  // while "DEPLOY" matches both in the second pass and is ambiguous.
  for (int pass = 0; pass < 2; ++pass) {
    auto same = [&](const std::string& key) { return pass == 0 ? key == t : foldEqual(key, t); };
    std::vector<const Workflow*> matches;
    for (const auto& w : workflows) {
      // One condition covers all four keys, so a workflow that matches by both file name and
      // display name is added once and does not look ambiguous with itself.
      if (same(w.ID) || same(w.Path) || same(withoutExtension(w.ID)) || same(w.Name)) matches.push_back(&w);
    }
    if (matches.size() == 1) return *matches.front();
    if (matches.size() > 1) {
      std::vector<std::string> ids;
      for (const Workflow* w : matches) ids.push_back(w->ID);
      return Fail(errors::Format("workflow {} is ambiguous in {} ({}); pass the file name", text::Quote(t), scope,
                                 fmt::join(ids, ", ")));
    }
  }
  return Fail(notFound("workflow", text::Quote(t), scope));
}

Result<std::vector<Workflow>> Actions::Workflows(const Ctx& ctx) const {
  auto r = repoCall(ctx, Client, Repository,
                    [](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Actions.ListRepoWorkflows(c, owner, name);
                    });
  if (!r) {
    if (IsNotFound(r.error())) {
      // A 404 may mean a missing repository or a server without this endpoint. The repository is
      // checked first, and only when that yields no error is the listing called unsupported.
      if (Error gone = missingRepository(ctx, Client, Repository)) return Fail(gone);
      return Fail(Error::Make<CapabilityError>(
          "workflow listing", "the server does not provide GET /repos/{owner}/{repo}/actions/workflows"));
    }
    return Fail(Classify(r.error(), "repository", Repository, ""));
  }
  std::vector<services::Workflow> out;
  out.reserve(r->Workflows.size());
  for (const auto& w : r->Workflows) {
    out.push_back(workflowFrom(w));
  }
  return out;
}

// Sends the ID as given, with none of the trimming or matching that FindWorkflow does.
Result<Workflow> Actions::Workflow(const Ctx& ctx, const std::string& id) const {
  return repoConvert(
      ctx, Client, Repository,
      [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
        return api.Actions.GetRepoWorkflow(c, owner, name, id);
      },
      [](const sdk::ActionsWorkflow& w) { return workflowFrom(w); });
}

Result<Workflow> Actions::FindWorkflow(const Ctx& ctx, std::string_view text) const {
  auto all = Workflows(ctx);
  if (!all) return Fail(all.error());
  return services::FindWorkflow(*all, text, Repository);
}

// Looks first by file name and path, which costs one directory listing, and reads the files for
// their display names only if that finds nothing.
Result<Workflow> Actions::WorkflowAt(const Ctx& ctx, std::string_view text, const std::string& ref) const {
  const std::string scope = Repository + " on " + ref;
  for (std::string_view dir : workflowDirectories) {
    auto entries = repoCall(ctx, Client, Repository,
                            [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                              return api.Repositories.ListContents(c, owner, name, ref, std::string(dir));
                            });
    if (!entries) {
      const Error& err = entries.error();
      // This check must come before the next one: an unknown ref is also a 404 and would otherwise
      // pass for a missing directory.
      if (missingRef(err, ref)) return Fail(notFound("ref", text::Quote(ref), Repository, err));
      if (IsNotFound(err)) continue;
      return Fail(err);
    }
    // Only the first directory that exists is searched.
    std::vector<services::Workflow> candidates;
    for (const auto& e : *entries) {
      if (e.Type != "file" || !workflowFile(e.Name)) continue;
      // The name stays empty until the file is read, and the state stays empty for good, because a
      // directory listing has neither.
      candidates.push_back(services::Workflow{e.Name, "", e.Path, "", e.HTMLURL.value_or("")});
    }
    auto found = services::FindWorkflow(candidates, text, scope);
    // An ambiguous match is not a NotFoundError, so it is returned here and no file is read.
    if (found || errors::As<NotFoundError>(found.error()) == nullptr) return found;
    // The display names are in the files.
    for (auto& w : candidates) {
      // One request per candidate, and the first failed read ends the lookup. A file that does not
      // parse only leaves the name empty.
      auto file = WorkflowFile(ctx, ref, w);
      if (!file) return Fail(file.error());
      w.Name = workflowFileName(*file);
    }
    return services::FindWorkflow(candidates, text, scope);
  }
  // Reached only when no directory in the list exists at the ref.
  return Fail(notFound("workflow", text::Quote(text::TrimSpace(text)), scope));
}

// Combines the server's record with the file at the ref. With an empty ref the server's list alone
// decides.
Result<Workflow> Actions::FindWorkflowAt(const Ctx& ctx, std::string_view text, const std::string& ref) const {
  auto listed = FindWorkflow(ctx, text);
  if (ref.empty()) return listed;
  std::string search;
  if (listed) {
    // The display name may differ at the ref, so a listed workflow is searched there by its file
    // name.
    search = listed->ID;
  } else if (const auto* nf = errors::As<NotFoundError>(listed.error()); nf != nullptr && nf->Kind == "workflow") {
    search = std::string(text);
  } else {
    // An ambiguous text, a missing repository or an unsupported listing ends the lookup; only an
    // unlisted workflow may still exist at the ref.
    return listed;
  }
  auto at = WorkflowAt(ctx, search, ref);
  // The listed record supplies the name and state, the ref supplies the path and page. A workflow
  // found only at the ref is returned with an empty state.
  if (at && listed && at->ID == listed->ID) {
    services::Workflow w = *listed;
    w.Path = at->Path;
    w.URL = at->URL;
    return w;
  }
  return at;
}

Result<std::string> Actions::WorkflowFile(const Ctx& ctx, const std::string& ref,
                                          const services::Workflow& workflow) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Repositories.GetContents(c, owner, name, ref, workflow.Path);
                    });
  if (!r) {
    const Error& err = r.error();
    if (!IsNotFound(err)) return Fail(err);
    if (!ref.empty() && missingRef(err, ref)) return Fail(notFound("ref", text::Quote(ref), Repository, err));
    return Fail(notFound("workflow file", workflow.Path, ref.empty() ? Repository : Repository + " on " + ref, err));
  }
  // An entry that is no regular file, such as a symlink, arrives without content.
  if (!r->Content) return Fail(errors::Format("{} is not a file in {}", workflow.Path, Repository));
  auto bytes = platform::sshsign::DecodeBase64(*r->Content);
  if (!bytes) {
    return Fail(errors::Wrapf(bytes.error(), "invalid contents of {}", workflow.Path));
  }
  return std::move(*bytes);
}

Error Actions::SetWorkflowEnabled(const Ctx& ctx, const std::string& id, bool enabled) const {
  return repoDo(ctx, Client, Repository,
                [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                  return enabled ? api.Actions.EnableRepoWorkflow(c, owner, name, id)
                                 : api.Actions.DisableRepoWorkflow(c, owner, name, id);
                });
}

namespace {
// A 404 whose message says the server knows no such ref.
bool refMissing(const Error& err) {
  const auto* a = errors::As<transport::APIError>(err);
  return a != nullptr && a->Status == 404 && a->RawMessage.find("ref") != std::string::npos;
}
}  // namespace

Result<DispatchResult> Actions::Dispatch(const Ctx& ctx, const std::string& workflow, const std::string& ref,
                                         const std::map<std::string, std::string>& inputs) const {
  auto send = [&](const std::string& r) {
    return repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Actions.DispatchRepoWorkflow(
                          c, owner, name, workflow, sdk::CreateActionsWorkflowDispatchOption{r, inputs}, true);
                    });
  };
  auto classified = [&](const Error& err) { return Classify(err, "workflow", workflow, Repository + " on " + ref); };
  auto sent = send(ref);
  if (!sent && refMissing(sent.error())) {
    if (!ref.starts_with("refs/")) {
      // A short name such as "v1" is retried as "refs/tags/v1". A ref that already starts with
      // "refs/" is complete and gets no second try.
      auto tag = send("refs/tags/" + ref);
      if (tag) {
        sent = std::move(tag);
      } else if (!refMissing(tag.error())) {
        // The tag attempt failed for a reason other than the ref, so its error is more telling
        // than the first one.
        return Fail(classified(tag.error()));
      }
    }
    if (!sent) return Fail(notFound("ref", text::Quote(ref), Repository, sent.error()));
  }
  if (!sent) return Fail(classified(sent.error()));
  DispatchResult out;
  // The server may accept the dispatch without naming a run; the result then keeps ID 0 and no
  // URL.
  if (*sent) {
    out.ID = (*sent)->WorkflowRunID;
    if (!(*sent)->HTMLURL.empty()) out.URL = (*sent)->HTMLURL;
  }
  return out;
}

}  // namespace vn::services
