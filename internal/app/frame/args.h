// Positional arguments: the usage-error wrapper of validators and the small
// parsers of resource numbers and name lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/cli/cli.h"
#include "internal/platform/errors/errors.h"

namespace vn::app {

namespace cli = vn::platform::cli;

// A usage problem with the command whose usage it prints.
class argumentError : public ErrorNode {
 public:
  argumentError(std::string problem, std::string useLine, std::string path, bool hasExample)
      : problem(std::move(problem)), useLine(std::move(useLine)), path(std::move(path)), hasExample(hasExample) {}
  std::string Message() const override;

  std::string problem;
  std::string useLine;
  std::string path;
  bool hasExample;
};

// Wraps a validator so that its failure becomes the uniform usage error.
cli::ArgsFunc usageArgs(cli::ArgsFunc validator);
// usageArgs, then refuses blank arguments, naming them by `names`.
cli::ArgsFunc nonBlankArgs(cli::ArgsFunc validator, std::vector<std::string> names);

std::string argumentProblem(cli::Command& cmd, const cli::Args& args, const Error& failure);
std::vector<std::string> usageArguments(std::string_view use);
std::string argumentName(cli::Command& cmd, std::string_view word);

Result<std::int64_t> number(std::string_view text);
Result<std::vector<std::int64_t>> resourceNumbers(std::string_view noun, const std::vector<std::string>& args);
// Trims every name in place; fails when one is empty.
Error requireNames(std::string_view noun, std::string_view suffix, std::vector<std::vector<std::string>*> lists);

}  // namespace vn::app
