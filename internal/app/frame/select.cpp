/*
 * Lets a list command hand one chosen item on to the program's own command lines. A list command
 * calls checkSelect to refuse unsuitable flags, then passes its items with a matching selection,
 * whose callbacks turn an item into a label, a view command and follow-ups. runSelectionOver shows
 * the first menu, runs the view, shows the second menu and runs at most one follow-up. Both runs
 * go through runSelected, which starts a nested Execute on a changed copy of the dependencies.
 * Values of an item stand behind "--" in the commands built here.
 */
#include "internal/app/frame/select.h"

#include <algorithm>

#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/execute.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

// Null when the prompter is unset or does not also implement Chooser. The pointer is borrowed from
// app.deps.Prompter.
terminal::Chooser* chooser(application& app) { return dynamic_cast<terminal::Chooser*>(app.deps.Prompter.get()); }

// Once this returns no error, chooser(app) is non-null; runSelectionOver relies on that when it
// uses the pointer unchecked.
Error promptable(application& app) {
  if (!chooser(app) || !app.canPrompt()) return clierr::Usage("--select requires a terminal where vn can prompt");
  return Error();
}

std::string num(std::int64_t n) { return std::to_string(n); }

}  // namespace

// The flag writes through the caller's pointer, so the bool must live at least as long as the
// command can parse.
void selectFlag(cli::Command& cmd, bool* selected) {
  cmd.Flags().BoolVar(selected, "select", "", false,
                      "Pick an item from a filterable list, view it and choose what to do with it");
}

// Without --select the other flags are left alone. The array order decides which conflict is
// named: with --json and --web both given, the message says json.
Error checkSelect(application& app, const givenFlags& given, bool selected) {
  if (!selected) return Error();
  for (const char* name : {"json", "jq", "csv", "template", "web", "local"}) {
    if (given(name)) return clierr::Usage("--select cannot be combined with --{}", name);
  }
  return promptable(app);
}

Error runSelected(application& app, cli::Command& cmd, const std::string& host, std::vector<std::string> args) {
  // A copy, so the overrides below reach the nested run and leave app.deps as it was.
  auto deps = app.deps;
  // The old function is captured by value; a wrapper that read deps.Getenv when called would find
  // itself there and recurse.
  auto outer = deps.Getenv;
  deps.Getenv = [outer](std::string_view name) -> std::string {
    if (name == "VORNA_CLI_NO_UPDATE_NOTIFIER") return "1";
    return outer ? outer(name) : std::string();
  };
  // Wrapped only when set, as calling an empty std::function throws. Both ways of reading the
  // environment must give the same answer for this variable.
  if (deps.LookupEnv) {
    auto lookup = deps.LookupEnv;
    deps.LookupEnv = [lookup](std::string_view name) -> std::pair<std::string, bool> {
      if (name == "VORNA_CLI_NO_UPDATE_NOTIFIER") return {"1", true};
      return lookup(name);
    };
  }
  // The global flags go before "--", so the server's values behind it stay
  // positional.
  std::vector<std::string> flags;
  if (!app.opts.user.empty()) flags.insert(flags.end(), {"--user", app.opts.user});
  flags.insert(flags.end(), {"--host", host});
  // For example, {"issue", "view", "-R", "o/r", "--", "5"} becomes issue view -R o/r --host H --
  // 5. Without a "--", find returns end() and the flags are appended.
  auto dash = std::find(args.begin(), args.end(), "--");
  args.insert(dash, flags.begin(), flags.end());
  return Execute(cmd.Context(), args, deps);
}

namespace detail {

// The callbacks take an index into labels and run only after a choice is made, so commands are
// built for the picked item alone. An error at any step, a canceled menu included, ends the flow
// and is returned.
Error runSelectionOver(application& app, cli::Command& cmd, const std::string& host, const std::string& noun,
                       const std::vector<std::string>& labels,
                       const std::function<std::vector<std::string>(std::size_t)>& view,
                       const std::function<std::vector<selectAction>(std::size_t)>& actions, int page, bool more) {
  if (auto err = promptable(app)) return err;
  if (auto err = app.morePagesHint(cmd, more, page)) return err;
  std::vector<terminal::Choice> choices;
  // The index is the choice's value, so two items with the same label remain distinct.
  for (std::size_t i = 0; i < labels.size(); ++i) choices.push_back({labels[i], std::to_string(i)});
  auto* ask = chooser(app);
  auto picked = ask->Choose(cmd.Context(), "Select " + noun + " (/ to filter)", choices, "");
  if (!picked) return picked.error();
  auto index = text::Atoi(*picked);
  // view and actions index the caller's items unchecked, so the range must be settled here. With
  // no items, every number is refused.
  if (!index || *index < 0 || static_cast<std::size_t>(*index) >= labels.size())
    return errors::Format("unexpected choice {}", text::Quote(*picked));
  auto i = static_cast<std::size_t>(*index);
  // A failed view returns here, before the second menu is offered.
  if (auto err = runSelected(app, cmd, host, view(i))) return err;

  auto next = actions(i);
  std::vector<terminal::Choice> options;
  for (std::size_t k = 0; k < next.size(); ++k) options.push_back({next[k].label, std::to_string(k)});
  // "done" is no number, so it cannot clash with an index; it has to be compared before Atoi sees
  // the answer.
  options.push_back({"Done", "done"});
  auto chosen = ask->Choose(cmd.Context(), "What next?", options, "done");
  if (!chosen) return chosen.error();
  if (*chosen == "done") return Error();
  auto k = text::Atoi(*chosen);
  if (!k || *k < 0 || static_cast<std::size_t>(*k) >= next.size())
    return errors::Format("unexpected choice {}", text::Quote(*chosen));
  return runSelected(app, cmd, host, next[static_cast<std::size_t>(*k)].args);
}

}  // namespace detail

// A state other than "open" or "closed" gets neither Close nor Reopen; pullActions uses this by
// passing "merged".
std::vector<selectAction> discussionActions(const std::string& noun, std::int64_t number, const std::string& state,
                                            const std::string& repo) {
  std::vector<selectAction> out;
  out.push_back({"Comment", {noun, "comment", "-R", repo, "--", num(number)}});
  if (state == "open") out.push_back({"Close", {noun, "close", "-R", repo, "--", num(number)}});
  if (state == "closed") out.push_back({"Reopen", {noun, "reopen", "-R", repo, "--", num(number)}});
  out.push_back({"Open in the browser", {noun, "view", "--web", "-R", repo, "--", num(number)}});
  return out;
}

std::vector<selectAction> pullActions(const std::string& repo, const selectItem& pull) {
  // Merged outranks State: a pull with State "closed" and Merged set counts as "merged" and so is
  // not offered Reopen.
  const std::string state = pull.Merged ? "merged" : pull.State;
  const auto n = num(pull.Number);
  std::vector<selectAction> out;
  out.push_back({"Check out", {"pr", "checkout", "-R", repo, "--", n}});
  out.push_back({"Show the diff", {"pr", "diff", "-R", repo, "--", n}});
  if (state == "open") {
    out.push_back({"Review", {"pr", "review", "-R", repo, "--", n}});
    out.push_back({"Merge", {"pr", "merge", "-R", repo, "--", n}});
  }
  for (auto& a : discussionActions("pr", pull.Number, state, repo)) out.push_back(std::move(a));
  return out;
}

// kind only words the title; the command for each item follows its own Kind, so a mixed list
// works. repo is captured by value because the callbacks outlive this call.
selection<selectItem> issueSelection(const std::string& repo, const std::string& kind) {
  selection<selectItem> s;
  s.noun = kind == "pulls" ? "a pull request" : kind == "all" ? "an issue or pull request" : "an issue";
  s.label = [](const selectItem& i) { return fmt::format("#{} {}", i.Number, i.Title); };
  s.view = [repo](const selectItem& i) -> std::vector<std::string> {
    return {i.Kind == "pull" ? "pr" : "issue", "view", "-R", repo, "--", num(i.Number)};
  };
  s.actions = [repo](const selectItem& i) {
    if (i.Kind == "pull") {
      selectItem p;
      p.Number = i.Number;
      p.State = i.State;
      return pullActions(repo, p);
    }
    return discussionActions("issue", i.Number, i.State, repo);
  };
  return s;
}

selection<selectItem> pullSelection(const std::string& repo) {
  selection<selectItem> s;
  s.noun = "a pull request";
  s.label = [](const selectItem& i) { return fmt::format("#{} {} ({})", i.Number, i.Title, i.Head); };
  s.view = [repo](const selectItem& i) -> std::vector<std::string> {
    return {"pr", "view", "-R", repo, "--", num(i.Number)};
  };
  s.actions = [repo](const selectItem& i) { return pullActions(repo, i); };
  return s;
}

selection<selectItem> releaseSelection(const std::string& repo) {
  selection<selectItem> s;
  s.noun = "a release";
  // Tag "v1" with title "First" gives "v1 First"; an empty title, or one equal to the tag, gives
  // "v1" alone.
  s.label = [](const selectItem& i) {
    if (!i.Title.empty() && i.Title != i.Tag) return i.Tag + " " + i.Title;
    return i.Tag;
  };
  s.view = [repo](const selectItem& i) -> std::vector<std::string> {
    return {"release", "view", "-R", repo, "--", i.Tag};
  };
  s.actions = [repo](const selectItem& i) {
    return std::vector<selectAction>{
        {"Download its assets", {"release", "download", "-R", repo, "--", i.Tag}},
        {"Open in the browser", {"release", "view", "--web", "-R", repo, "--", i.Tag}},
    };
  };
  return s;
}

// The full name is itself the positional argument here, so no -R is passed and the callbacks
// capture nothing.
selection<selectItem> repoSelection() {
  selection<selectItem> s;
  s.noun = "a repository";
  s.label = [](const selectItem& i) { return i.FullName; };
  s.view = [](const selectItem& i) -> std::vector<std::string> { return {"repo", "view", "--", i.FullName}; };
  s.actions = [](const selectItem& i) {
    return std::vector<selectAction>{
        {"Clone", {"repo", "clone", "--", i.FullName}},
        {"Open in the browser", {"repo", "view", "--web", "--", i.FullName}},
    };
  };
  return s;
}

}  // namespace vn::app
