// Record types and a command tree for the JSON output and schema tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/app/frame/json_output.h"
#include "internal/platform/data/record.h"

namespace vn::app::jsontest {

struct Revision {
  std::string SHA, Message, Author;
  data::Time CreatedAt;
};
VN_RECORD(Revision, VN_FIELD(SHA, "sha"), VN_FIELD(Message, "message"), VN_FIELD(Author, "author"),
          VN_FIELD(CreatedAt, "created_at"));

struct Base {
  std::int64_t Number = 0;
  std::string Title;
};
VN_RECORD(Base, VN_FIELD(Number, "number"), VN_FIELD(Title, "title"));

struct Details : Base {
  std::vector<Revision> Blocks;
  std::string Hidden;    // tagged "-"
  std::string Internal;  // untagged
};
VN_RECORD(Details, VN_BASE(Base), VN_FIELD(Blocks, "blocks"), VN_FIELD(Hidden, "-"), VN_FIELD(Internal, ""));

// Two records with the same fields.
struct TokenA {
  std::string Token;
};
VN_RECORD(TokenA, VN_FIELD(Token, "token"));
struct TokenB {
  std::string Token;
};
VN_RECORD(TokenB, VN_FIELD(Token, "token"));

// A runnable command.
inline std::unique_ptr<cli::Command> command(std::string use) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = std::move(use);
  cmd->Run = [](cli::Command&, const cli::Args&) { return Error(); };
  return cmd;
}

}  // namespace vn::app::jsontest
