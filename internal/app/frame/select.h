// --select on list commands: pick one item of the page from a filterable
// list, show it with its view command, then run one follow-up command line,
// all inside this process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "internal/app/frame/frame.h"
#include "internal/platform/cli/cli.h"
#include "internal/platform/errors/errors.h"

namespace vn::app {

class givenFlags;

// One follow-up: the option text and the command line without the program
// name. Values that came from the server stand behind "--".
struct selectAction {
  std::string label;
  std::vector<std::string> args;
};

// How one kind of list item is presented.
template <class T>
struct selection {
  std::string noun;
  std::function<std::string(const T&)> label;
  std::function<std::vector<std::string>(const T&)> view;
  std::function<std::vector<selectAction>(const T&)> actions;
};

// The list item as the selection kinds read it; a list command fills the
// fields its kind uses.
struct selectItem {
  std::int64_t Number = 0;
  std::string Title{};
  std::string State{};
  std::string Kind{};  // "issue" or "pull" for items of an issue list
  bool Merged = false;
  std::string Head{};      // a pull request's head label
  std::string Tag{};       // a release's tag
  std::string FullName{};  // a repository's OWNER/NAME
};

void selectFlag(cli::Command& cmd, bool* selected);
// --select refused beside the given machine-output flags, --web and --local,
// and without a prompt.
Error checkSelect(application& app, const givenFlags& given, bool selected);
// Runs a command line of the program with the same streams, --host (and
// --user when given) added; the inner run reports no error itself.
Error runSelected(application& app, cli::Command& cmd, const std::string& host, std::vector<std::string> args);

std::vector<selectAction> discussionActions(const std::string& noun, std::int64_t number, const std::string& state,
                                            const std::string& repo);
std::vector<selectAction> pullActions(const std::string& repo, const selectItem& pull);

// kind: "issues", "pulls" or "all", as the issue list was asked.
selection<selectItem> issueSelection(const std::string& repo, const std::string& kind);
selection<selectItem> pullSelection(const std::string& repo);
selection<selectItem> releaseSelection(const std::string& repo);
selection<selectItem> repoSelection();

namespace detail {
// The selection flow over labels, views and actions already computed.
Error runSelectionOver(application& app, cli::Command& cmd, const std::string& host, const std::string& noun,
                       const std::vector<std::string>& labels,
                       const std::function<std::vector<std::string>(std::size_t)>& view,
                       const std::function<std::vector<selectAction>(std::size_t)>& actions, int page, bool more);
}  // namespace detail

template <class T>
Error runSelection(application& app, cli::Command& cmd, const std::vector<T>& items, const std::string& host,
                   const selection<T>& sel, int page, bool more) {
  std::vector<std::string> labels;
  labels.reserve(items.size());
  for (const auto& it : items) labels.push_back(sel.label(it));
  return detail::runSelectionOver(
      app, cmd, host, sel.noun, labels, [&](std::size_t i) { return sel.view(items[i]); },
      [&](std::size_t i) { return sel.actions(items[i]); }, page, more);
}

}  // namespace vn::app
