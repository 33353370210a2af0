#include "internal/git/local.h"

#include <fmt/format.h>

#include "internal/git/branch_name.h"
#include "internal/platform/confined/names.h"
#include "internal/platform/text/text.h"

namespace vn::git {

Error checkBranchName(std::string_view what, std::string_view name) {
  if (Error refused = platform::confined::CheckGitRef(name)) {
    return errors::Format("invalid {} {}: {}", what, text::Quote(name), refused.Message());
  }
  return {};
}

Bound Bind(const Context& ctx, const Runner& runner, const std::string& dir, bool interactive) {
  return [&ctx, &runner, dir, interactive](const Args& args) { return runner.Output(ctx, dir, interactive, args); };
}

Result<std::string> optional(Result<std::string> r) {
  if (!r && ExitCodeOf(r.error()) == 1) return std::string();
  return r;
}

void eachWorktreeLine(std::string_view porcelain,
                      const std::function<bool(const std::string& path, std::string_view line)>& visit) {
  std::string path;
  for (auto line : text::Split(porcelain, "\n")) {
    std::string_view l = line;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (l.starts_with("worktree ")) path = std::string(l.substr(9));
    if (visit(path, l)) return;
  }
}

std::string worktreeWithBranch(std::string_view porcelain, std::string_view ref) {
  std::string found;
  eachWorktreeLine(porcelain, [&](const std::string& path, std::string_view line) {
    if (!line.starts_with("branch ") || line.substr(7) != ref) return false;
    found = path;
    return true;
  });
  return found;
}

Result<bool> ancestor(const Bound& run, const std::string& older, const std::string& newer) {
  auto r = run({"merge-base", "--is-ancestor", older, newer});
  if (r) return true;
  if (ExitCodeOf(r.error()) == 1) return false;
  return Fail(r.error());
}

Error RecordPull(const Context& ctx, const Runner& runner, const std::string& dir, const std::string& branch,
                 std::int64_t number, const std::string& baseRemote) {
  auto r = runner.Output(ctx, dir, false, {"config", "branch." + branch + ".vorna-cli-pr", std::to_string(number)});
  if (!r) return r.error();
  r = runner.Output(ctx, dir, false, {"config", "branch." + branch + ".vorna-cli-base-remote", baseRemote});
  if (!r) return r.error();
  return {};
}

std::vector<std::string> outputLines(std::string_view text) {
  std::vector<std::string> out;
  for (auto line : text::Split(text, "\n")) {
    std::string_view l = line;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (!l.empty()) out.emplace_back(l);
  }
  return out;
}

Error requireWorkTree(const Bound& run, std::string_view what) {
  auto inside = run({"rev-parse", "--is-inside-work-tree"});
  if (!inside) return inside.error();
  if (*inside != "true") return errors::Format("{} requires a Git working tree", what);
  return {};
}

Error requireCleanTree(const Bound& run, std::string_view refusal) {
  auto status = run({"status", "--porcelain=v1", "--untracked-files=no"});
  if (!status) return status.error();
  if (!status->empty()) return errors::New(std::string(refusal));
  return {};
}

}  // namespace vn::git
