/*
 * Builds and runs one git push that asks the server to open a pull request. The options are
 * checked first, then git confirms that the directory is a working tree, and then the push runs
 * with the title and body as encoded push options. The first failure ends the call.
 */
#include "internal/git/agit.h"

#include <fmt/format.h>

#include "internal/git/branch_name.h"
#include "internal/platform/sshsign/sshsign.h"

namespace vn::git {

std::string agitPushOption(std::string_view value) {
  // Without the cast, a signed char would make bytes from 0x80 up negative, and they would pass as
  // ASCII.
  const bool plain = std::all_of(value.begin(), value.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\n'; });
  if (plain) return std::string(value);
  return "{base64}" + platform::sshsign::Base64(value, true);
}

Error PushAgitPR(const Context& ctx, const Runner& runner, const AgitPushOptions& o) {
  if (o.Remote.empty() || o.Head.empty() || o.Base.empty() || o.Topic.empty()) {
    return errors::New("AGit pull creation requires remote, head, base, and topic");
  }
  if (Error err = checkBranchName("head branch", o.Head)) return err;
  if (Error err = checkBranchName("base branch", o.Base)) return err;
  if (Error err = checkBranchName("AGit topic", o.Topic)) return err;
  if (o.Topic == o.Base) return errors::Format("the AGit topic {} must differ from the base branch", o.Topic);
  auto inside = runner.Output(ctx, o.Dir, o.Interactive, {"rev-parse", "--is-inside-work-tree"});
  if (!inside) return inside.error();
  if (*inside != "true") return errors::New("AGit pull creation requires a Git working tree");
  // With head feat, base main and topic login, the refspec becomes
  // refs/heads/feat:refs/for/main/login.
  const std::string head = o.Head.starts_with("refs/") ? o.Head : "refs/heads/" + o.Head;
  Args args = o.CredentialArgs;
  args.push_back("push");
  if (!o.Title.empty()) args.insert(args.end(), {"-o", "title=" + agitPushOption(o.Title)});
  if (!o.Body.empty()) args.insert(args.end(), {"-o", "description=" + agitPushOption(o.Body)});
  // The double dash keeps a remote that begins with a dash from being read as an option.
  args.insert(args.end(), {"--", o.Remote, fmt::format("{}:refs/for/{}/{}", head, o.Base, o.Topic)});
  auto pushed = runner.Output(ctx, o.Dir, o.Interactive, args);
  return pushed ? Error() : pushed.error();
}

}  // namespace vn::git
