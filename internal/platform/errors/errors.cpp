/*
 * Builds error nodes and searches the chains they form. The constructors put a text and its causes
 * into a new shared node, while Is and HasRequestTimeout hand a predicate to walk, which tries a
 * node before its causes. Sentinels are built on first use and published through an atomic
 * pointer.
 */
#include "internal/platform/errors/errors.h"
#include "internal/platform/errors/errno_text.h"

#include <cstring>

namespace vn {

std::vector<Error> ErrorNode::Causes() const { return {}; }
bool ErrorNode::Matches(const ErrorNode*) const { return false; }

std::string JoinError::Message() const {
  std::string out;
  for (const auto& e : errs_) {
    if (!out.empty()) out += '\n';
    out += e.Message();
  }
  return out;
}

namespace errors {

Error New(std::string text) { return Error::Make<TextError>(std::move(text)); }

const Error& Sentinel::get() const {
  if (const Error* e = made_.load(std::memory_order_acquire)) return *e;
  auto* fresh = new Error(make_ ? make_() : New(text_));
  const Error* first = nullptr;
  // On failure the exchange stores the winner's pointer in `first`, so the losing thread can drop
  // its own and return the shared one.
  if (made_.compare_exchange_strong(first, fresh, std::memory_order_acq_rel)) return *fresh;
  delete fresh;  // another thread made it first; keep one identity
  return *first;
}

Error WithCause(std::string text, Error cause) {
  if (!cause) return New(std::move(text));
  return Error::Make<WrapError>(std::move(text), std::move(cause));
}

Error Wrap(Error cause, std::string_view prefix) {
  if (!cause) return cause;
  // The text is built before `cause` is moved into the node; afterwards the handle would be empty.
  std::string text(prefix);
  text += ": ";
  text += cause.Message();
  return Error::Make<WrapError>(std::move(text), std::move(cause));
}

std::string ErrnoText(int errnum) {
  std::string s = std::strerror(errnum);
  // "No such file" becomes "no such file", but two leading capitals, as in "RPC", stay.
  if (s.size() > 1 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z')) s[0] = char(s[0] - 'A' + 'a');
  return s;
}

Error Join(std::vector<Error> errs) {
  std::vector<Error> kept;
  for (auto& e : errs)
    if (e) kept.push_back(std::move(e));
  if (kept.empty()) return Error();
  return Error::Make<JoinError>(std::move(kept));
}

namespace detail {
bool walk(const Error& err, const void* fn, bool (*call)(const void*, const Error&)) {
  if (!err) return false;
  if (call(fn, err)) return true;
  for (const auto& c : err.node()->Causes())
    if (walk(c, fn, call)) return true;
  return false;
}
}  // namespace detail

bool Is(const Error& err, const Error& target) {
  // walk visits no empty error, so an empty target has to be answered here.
  if (!target) return !err;
  return Walk(err, [&](const Error& e) { return e == target || e.node()->Matches(target.node()); });
}

bool HasRequestTimeout(const Error& err) {
  return Walk(err, [](const Error& e) { return dynamic_cast<const RequestTimeoutMark*>(e.node()) != nullptr; });
}

}  // namespace errors
}  // namespace vn
