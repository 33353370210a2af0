// Error values with chains.
//
// An Error is a cheap shared handle to an immutable node; an empty handle means
// "no error". A node has a text and zero or more causes: one for a wrap, several
// for a join. Is compares node identity along the chain, As finds the first node
// of a type (depth first, joined members in order).
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vn {

class Error;

// One node of an error chain. Typed errors derive from it and add fields.
class ErrorNode {
 public:
  virtual ~ErrorNode() = default;
  // The whole text the user would read for this node (causes included when the
  // node's text embeds them, as a wrap does).
  virtual std::string Message() const = 0;
  // The causes this node wraps, outermost first.
  virtual std::vector<Error> Causes() const;
  // A node may claim to match a sentinel it is not (the response-timeout error
  // matches the context deadline).
  virtual bool Matches(const ErrorNode* target) const;
};

// Mixed into the one node that marks a request's response timeout, which
// reads as the context deadline but is no cancellation of the command.
class RequestTimeoutMark {
 public:
  virtual ~RequestTimeoutMark() = default;
};

class [[nodiscard]] Error {
 public:
  Error() = default;
  explicit Error(std::shared_ptr<const ErrorNode> node) : node_(std::move(node)) {}

  template <class T, class... Args>
  static Error Make(Args&&... args) {
    static_assert(std::is_base_of_v<ErrorNode, T>);
    return Error(std::make_shared<const T>(std::forward<Args>(args)...));
  }

  explicit operator bool() const { return node_ != nullptr; }
  bool empty() const { return node_ == nullptr; }
  // The text of the error; empty for no error.
  std::string Message() const { return node_ ? node_->Message() : std::string(); }
  const ErrorNode* node() const { return node_.get(); }
  const std::shared_ptr<const ErrorNode>& shared() const { return node_; }

  // Identity, as Go compares error values.
  friend bool operator==(const Error& a, const Error& b) { return a.node_ == b.node_; }

 private:
  std::shared_ptr<const ErrorNode> node_;
};

// Result of an operation that yields a value or fails.
template <class T>
using Result = std::expected<T, Error>;

// Shorthand for the failing side of a Result: `return vn::Fail(err);`.
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }

// A value that stays meaningful when the operation fails (what was resolved
// before the failure, for the report): `auto [value, err] = f();`.
template <class T>
struct Partial {
  T Value{};
  Error Err;
};

namespace errors {

// A plain error with a fixed text (Go's errors.New). Each call is a new
// identity, so sentinels are made once and kept.
Error New(std::string text);

// A sentinel kept at namespace scope: a constant, made into its error on
// first use so that start-up builds none of them. It stands for the same
// error (the same identity for Is) every time.
//   constinit const errors::Sentinel ErrNoRemote("no Git remote");
//   constinit const errors::Sentinel ErrBad([] { return clierr::Usage("..."); });
class Sentinel {
 public:
  constexpr explicit Sentinel(const char* text) : text_(text) {}
  constexpr explicit Sentinel(Error (*make)()) : make_(make) {}
  Sentinel(const Sentinel&) = delete;
  Sentinel& operator=(const Sentinel&) = delete;

  const Error& get() const;
  operator const Error&() const { return get(); }  // NOLINT: stands wherever an Error does
  std::string Message() const { return get().Message(); }

 private:
  const char* text_ = nullptr;
  Error (*make_)() = nullptr;
  // Never freed: a sentinel outlives every static that may still return it.
  mutable std::atomic<const Error*> made_{nullptr};
};

// A plain error whose text is formatted: errors::Format("no tag {}", name).
template <class A, class... Args>
Error Format(fmt::format_string<A, Args...> format, A&& first, Args&&... rest) {
  return New(fmt::format(format, std::forward<A>(first), std::forward<Args>(rest)...));
}

// A node whose text is `text` and whose single cause is `cause` (Go's
// fmt.Errorf with one %w). The text should already contain the cause's text
// where the message shows it. An empty cause gives a plain error.
Error WithCause(std::string text, Error cause);

// "prefix: cause" wrapping `cause`; empty cause stays empty.
Error Wrap(Error cause, std::string_view prefix);

// Wrap with a formatted prefix: errors::Wrapf(err, "read {}", path) reads
// "read PATH: <cause>"; empty cause stays empty.
template <class A, class... Args>
Error Wrapf(Error cause, fmt::format_string<A, Args...> format, A&& first, Args&&... rest) {
  if (!cause) return cause;
  return Wrap(std::move(cause), fmt::format(format, std::forward<A>(first), std::forward<Args>(rest)...));
}

// The members' texts joined by line feeds; empty members are dropped and no
// members gives no error (Go's errors.Join).
Error Join(std::vector<Error> errs);

// Whether the chain holds `target` (by identity, or by a node's Matches).
bool Is(const Error& err, const Error& target);

// Visits err and its causes depth first, joined members in order; stops when
// `visit` returns true and then returns true.
template <class F>
bool Walk(const Error& err, F&& visit);

// The first node of type T in the chain, or nullptr.
template <class T>
const T* As(const Error& err);

// The first node of type T in the chain as a shared handle, or empty.
template <class T>
std::shared_ptr<const T> AsShared(const Error& err);

// Whether any node in the chain carries the request-timeout mark.
bool HasRequestTimeout(const Error& err);

// Implementation -----------------------------------------------------------

namespace detail {
bool walk(const Error& err, const void* fn, bool (*call)(const void*, const Error&));
}

template <class F>
bool Walk(const Error& err, F&& visit) {
  using Fn = std::remove_reference_t<F>;
  return detail::walk(err, static_cast<const void*>(&visit), [](const void* f, const Error& e) {
    return static_cast<bool>((*static_cast<Fn*>(const_cast<void*>(f)))(e));
  });
}

template <class T>
const T* As(const Error& err) {
  const T* found = nullptr;
  Walk(err, [&](const Error& e) {
    found = dynamic_cast<const T*>(e.node());
    return found != nullptr;
  });
  return found;
}

template <class T>
std::shared_ptr<const T> AsShared(const Error& err) {
  std::shared_ptr<const T> found;
  Walk(err, [&](const Error& e) {
    found = std::dynamic_pointer_cast<const T>(e.shared());
    return found != nullptr;
  });
  return found;
}

}  // namespace errors

// Node types the helpers above build; exposed so typed errors can reuse them.
class TextError : public ErrorNode {
 public:
  explicit TextError(std::string text) : text_(std::move(text)) {}
  std::string Message() const override { return text_; }

 private:
  std::string text_;
};

class WrapError : public ErrorNode {
 public:
  WrapError(std::string text, Error cause) : text_(std::move(text)), cause_(std::move(cause)) {}
  std::string Message() const override { return text_; }
  std::vector<Error> Causes() const override { return {cause_}; }
  const Error& Cause() const { return cause_; }

 private:
  std::string text_;
  Error cause_;
};

class JoinError : public ErrorNode {
 public:
  explicit JoinError(std::vector<Error> errs) : errs_(std::move(errs)) {}
  std::string Message() const override;
  std::vector<Error> Causes() const override { return errs_; }

 private:
  std::vector<Error> errs_;
};

}  // namespace vn
