/*
 * Lets a positional title stand in for --title by reporting the flag as given.
 */
#include "internal/app/drafts/drafts.h"

#include "internal/clierr/clierr.h"

namespace vn::app {

Result<givenFlags> titleArgument(const commandOptions& o, std::string& title) {
  // Without an argument, title is left untouched.
  if (o.args.empty()) return o.given;
  if (o.given("title")) return Fail(clierr::Usage("a title argument cannot be combined with --title"));
  title = o.args[0];
  auto names = o.given.names();
  names.push_back("title");
  return givenFlags(std::move(names));
}

}  // namespace vn::app
