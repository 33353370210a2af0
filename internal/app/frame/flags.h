// Flag registration and value checks shared by the command groups.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/cli/cli.h"
#include "internal/platform/errors/errors.h"

#pragma once

namespace vn::app {

namespace cli = vn::platform::cli;

class givenFlags;

// The bound of `--page` on list commands: the largest int64 divided by 2000.
inline constexpr std::int64_t pageBound = 4611686018427387;

// A flag value bounded to 1..upper.
class positiveInt : public cli::Value {
 public:
  positiveInt(std::int64_t* value, std::int64_t upper) : value_(value), upper_(upper) {}
  Error Set(std::string_view text) override;
  std::string String() const override;
  std::string_view Type() const override { return "int"; }

 private:
  std::int64_t* value_;
  std::int64_t upper_;
};

std::string titleCase(std::string_view text);
Error oneOf(std::string_view flag, std::string_view value, const std::vector<std::string>& allowed);
void pageFlags(cli::Command& cmd, std::int64_t* limit, std::int64_t* page);
void positiveIntVar(cli::Command& cmd, std::int64_t* variable, std::string_view name, std::int64_t def,
                    std::int64_t upper, std::string_view help);
Error pollInterval(std::chrono::nanoseconds interval);

struct Reviewers {
  std::vector<std::string> users;
  std::vector<std::string> teams;
};
Result<Reviewers> splitReviewers(std::string_view flag, const std::vector<std::string>& values);
// Checks every ORG/TEAM against the repository owner and shortens it to TEAM.
Error repositoryTeams(std::string_view flag, std::vector<std::string>& teams, std::string_view owner);

// Opens every path; `files` holds what was opened (the refused one too).
struct OpenedFiles {
  std::vector<std::FILE*> files;
  Error err;
};
OpenedFiles openRegularFiles(const std::vector<std::string>& paths);
void closeFiles(std::vector<std::FILE*>& files);

// The first of the command's own flags given beside `flag` and `allowed` is
// refused, for `reason`.
Error onlyFlagsWith(const givenFlags& given, std::string_view flag, std::string_view reason,
                    const std::vector<std::string>& allowed);
Error requireWebFlags(const givenFlags& given, const std::vector<std::string>& allowed);
Error refuseAddedAndRemoved(std::string_view noun, const std::vector<std::string>& added,
                            const std::vector<std::string>& removed);

inline std::string deref(const std::string* s) { return s ? *s : std::string(); }

// The first later item whose key repeats an earlier one's fails.
template <class T, class Key>
Error refuseRepeats(std::string_view noun, const std::vector<std::string>& args, const std::vector<T>& items, Key key);

// Enumerated flags: the allowed values are stored on the flag, offered by
// completion and checked before the command runs.
void enumFlag(cli::Command& cmd, std::string* target, std::string_view name, std::string_view shorthand,
              std::string_view def, std::string_view usage, std::vector<std::string> values);
void enumValues(cli::Command& cmd, std::string_view name, std::vector<std::string> values);
Error validateEnums(cli::Command& cmd);

Error repeatedError(std::string_view noun, std::string_view arg);

template <class T, class Key>
Error refuseRepeats(std::string_view noun, const std::vector<std::string>& args, const std::vector<T>& items, Key key) {
  for (std::size_t i = 1; i < items.size() && i < args.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (key(items[i]) == key(items[j])) return repeatedError(noun, args[i]);
  return Error();
}

}  // namespace vn::app
