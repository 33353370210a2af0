/*
 * Small string helpers for tag commands: they check a name by the branch rules, build its web
 * address and cut a message down to its subject.
 */
#include "internal/app/tags.h"

#include <fmt/format.h>

#include "internal/app/clone_checks.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

Error validateTagName(std::string_view name) {
  if (!validateBranch(name)) return {};
  return clierr::Wrap(2, errors::New(fmt::format("invalid tag name {}", text::Quote(name))));
}

std::string tagURL(std::string_view name, const target& t) {
  std::string base = t.Host;
  // One trailing slash is dropped from the host, so the joined address does not get two.
  if (base.ends_with('/')) base.pop_back();
  return base + "/" + t.Repo + "/src/tag/" + compareRef(name);
}

std::string messageSubject(std::string_view message) { return std::string(message.substr(0, message.find('\n'))); }

std::string tagKind(bool annotated) { return annotated ? "annotated" : "lightweight"; }

}  // namespace vn::app
