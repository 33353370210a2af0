// The errors services report to commands, and the classification of failed
// API answers into them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/transport/api_error.h"

namespace vn::services {

// A thing that does not exist: "issue #12 not found in owner/name".
class NotFoundError : public ErrorNode {
 public:
  NotFoundError(std::string kind, std::string key, std::string scope = {}, Error err = {})
      : Kind(std::move(kind)), Key(std::move(key)), Scope(std::move(scope)), Err(std::move(err)) {}
  std::string Message() const override;
  std::vector<Error> Causes() const override;

  std::string Kind;
  std::string Key;
  std::string Scope;
  Error Err;
};

// A name that fits several records.
class AmbiguousError : public ErrorNode {
 public:
  std::string Message() const override;

  std::string Kind;
  std::string Key;
  std::string Scope;
  std::vector<std::int64_t> IDs;
  std::string Hint;
};

// A state of the server that forbids the change.
class ConflictError : public ErrorNode {
 public:
  std::string Message() const override;
  std::vector<Error> Causes() const override;

  std::string Reason;
  std::string Kind;
  std::string Key;
  std::string Scope;
  std::string Hint;
  Error Err;
};

// A refusal worded by the service itself.
class RefusedError : public ErrorNode {
 public:
  RefusedError(std::string text, Error err = {}) : Text(std::move(text)), Err(std::move(err)) {}
  std::string Message() const override { return Text; }
  std::vector<Error> Causes() const override;

  std::string Text;
  Error Err;
};

// A feature the instance lacks.
class CapabilityError : public ErrorNode {
 public:
  CapabilityError(std::string feature, std::string reason) : Feature(std::move(feature)), Reason(std::move(reason)) {}
  std::string Message() const override { return Feature + " is unsupported: " + Reason; }

  std::string Feature;
  std::string Reason;
};

// An issue where a pull request was expected.
class NotPullError : public ErrorNode {
 public:
  NotPullError(std::int64_t number, std::string repository, Error err = {})
      : Number(number), Repository(std::move(repository)), Err(std::move(err)) {}
  std::string Message() const override;
  std::vector<Error> Causes() const override;

  std::int64_t Number = 0;
  std::string Repository;
  Error Err;
};

// A repository unit (issues, pull requests) that is switched off or replaced
// by an external tracker.
class UnitError : public ErrorNode {
 public:
  std::string Message() const override;

  std::string Repository;
  std::string Unit;  // "issues", "pull requests", "issues and pull requests"
  std::string Tracker;
  std::string Instance;
  bool NamesInstance = false;
};

// A failed API answer explained as a service error where the server's answer
// says what went wrong; anything else comes back unchanged.
Error Classify(const Error& err, const std::string& kind, const std::string& key, const std::string& scope);

// The first APIError in the chain, or null.
const transport::APIError* apiError(const Error& err);

// What a command reads of the server's refusal: its status, its own words
// (prepared for showing; empty when it must not be shown) and the instance
// that answered.
struct FailedAnswer {
  int Status = 0;
  std::string ServerMessage;
  std::string Instance;
  // Its words before secrets were taken out: for telling answers apart,
  // never for showing.
  std::string RawMessage;
};
// The first failed answer in the chain; none when no answer came.
std::optional<FailedAnswer> AnswerOf(const Error& err);
// Whether a request of the chain got no answer (the connection failed).
bool IsUnanswered(const Error& err);
// Whether the chain holds an APIError with status 404.
bool IsNotFound(const Error& err);
// Whether the chain holds an APIError 403 for a token that lacks a scope.
bool IsMissingScope(const Error& err);
// Whether the chain holds an APIError with this status.
bool hasStatus(const Error& err, int status);

// The refusal reason of a failed answer, or "".
std::string refusal(const transport::APIError& e);

// A refusal naming the empty repository, when the answer says it is empty.
Error emptyRepository(const Error& err, const std::string& repository, const std::string& action);

// Helpers for building errors.
Error notFound(std::string kind, std::string key, std::string scope = {}, Error err = {});
Error conflict(std::string reason, std::string kind, std::string key, std::string scope = {}, std::string hint = {},
               Error err = {});

}  // namespace vn::services
