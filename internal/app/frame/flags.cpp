/*
 * Registers command flags and checks their values and combinations, reporting a bad one as an
 * error that names what is allowed. Number flags are checked while being parsed, through
 * positiveInt::Set. Enumerated flags work in two steps: enumValues leaves the allowed values on
 * the flag under "vn.enum", and validateEnums, called once parsing is done, reads them back and
 * rewrites what was given. The remaining helpers work on values already parsed and keep no state
 * between calls.
 */
#include "internal/app/frame/flags.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "internal/clierr/clierr.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/completion.h"
#include "internal/platform/errors/errno_text.h"
#include "internal/platform/text/text.h"

#include <utf8proc.h>

namespace vn::app {
namespace {

// Bounds too large to be worth showing: Set then says "must be a positive integer" instead of
// printing the range.
bool unbounded(std::int64_t upper) { return upper == std::numeric_limits<std::int64_t>::max() || upper == pageBound; }
}  // namespace

// The target is written only when the value is in range, so a refused value leaves the previous
// one in place.
Error positiveInt::Set(std::string_view t) {
  bool digits = !t.empty();
  // A sign is let through in first position only: "+5" is accepted as 5, while "-5" parses and
  // then fails the range check.
  for (std::size_t i = 0; i < t.size(); ++i)
    if (!(t[i] >= '0' && t[i] <= '9') && !(i == 0 && (t[i] == '+' || t[i] == '-'))) digits = false;
  auto v = digits ? text::ParseInt(t, 10, 64) : Result<std::int64_t>(Fail(errors::New("")));
  if (v && *v >= 1 && *v <= upper_) {
    *value_ = *v;
    return Error();
  }
  // A number above pageBound but within int64 skips this message and gets the range, since
  // "positive integer" would not explain the refusal.
  if (unbounded(upper_) && (!v || *v < 1)) return errors::New("must be a positive integer");
  return errors::Format("must be 1..{}", upper_);
}

std::string positiveInt::String() const { return std::to_string(*value_); }

std::string titleCase(std::string_view t) {
  std::string out(t);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

namespace {
// Gives "a", "a or b" or "a, b, or c"; the comma before "or" appears from three values on.
std::string alternatives(const std::vector<std::string>& allowed) {
  if (allowed.empty()) return "";
  if (allowed.size() == 1) return allowed[0];
  std::vector<std::string> head(allowed.begin(), allowed.end() - 1);
  auto joined = text::Join(head, ", ");
  if (allowed.size() >= 3) joined += ",";
  return joined + " or " + allowed.back();
}
}  // namespace

// The match is exact, case included, unlike the folded match of validateEnums.
Error oneOf(std::string_view flag, std::string_view value, const std::vector<std::string>& allowed) {
  for (const auto& a : allowed)
    if (a == value) return Error();
  return clierr::Usage("--{} must be {}", flag, alternatives(allowed));
}

// The flag keeps the pointer, so the variable must outlive the command's flags. The default is
// stored directly and is not checked against the upper bound.
void positiveIntVar(cli::Command& cmd, std::int64_t* variable, std::string_view name, std::int64_t def,
                    std::int64_t upper, std::string_view help) {
  *variable = def;
  cmd.Flags().Var(std::make_unique<positiveInt>(variable, upper), name, "", help);
}

void pageFlags(cli::Command& cmd, std::int64_t* limit, std::int64_t* page) {
  *limit = 30;
  cmd.Flags().Var(std::make_unique<positiveInt>(limit, 1000), "limit", "L", "Maximum number of results (1..1000)");
  positiveIntVar(cmd, page, "page", 1, pageBound, "Result page");
}

Error pollInterval(std::chrono::nanoseconds interval) {
  if (interval < std::chrono::seconds(1)) return clierr::Usage("--interval must be at least 1s");
  return Error();
}

// "ann" is a user and "acme/core" a team; "/core", "acme/" and "a/b/c" are refused, and the first
// such value fails the whole list.
Result<Reviewers> splitReviewers(std::string_view flag, const std::vector<std::string>& values) {
  Reviewers out;
  for (const auto& v : values) {
    auto slash = v.find('/');
    if (slash == std::string::npos) {
      out.users.push_back(v);
      continue;
    }
    if (v.find('/', slash + 1) == std::string::npos && slash > 0 && slash + 1 < v.size()) {
      out.teams.push_back(v);
      continue;
    }
    return Fail(clierr::Usage("--{} {} must be a username or ORG/TEAM", flag, text::Quote(v)));
  }
  return out;
}

// Teams are shortened in place: with owner "Acme", "acme/core" becomes "core". On an error the
// entries before the refused one are already shortened, and a second pass would take a shortened
// name for the organization.
Error repositoryTeams(std::string_view flag, std::vector<std::string>& teams, std::string_view owner) {
  for (auto& t : teams) {
    auto slash = t.find('/');
    std::string org = t.substr(0, slash);
    if (!text::EqualFold(org, owner))
      return clierr::Usage("--{} {} requires a repository of {}; teams review only their organization's pull requests",
                           flag, t, org);
    t = slash == std::string::npos ? t : t.substr(slash + 1);
  }
  return Error();
}

// The caller owns the returned streams and must pass them to closeFiles even when err is set.
// Opening stops at the first failure.
OpenedFiles openRegularFiles(const std::vector<std::string>& paths) {
  OpenedFiles out;
  for (const auto& p : paths) {
    // Without O_NONBLOCK, opening a named pipe would wait for a writer
    // before the check below could refuse it.
    int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (!f) {
      // The error text is built before close, which may overwrite errno.
      out.err = errors::Format("open {}: {}", p, errors::ErrnoText(errno));
      if (fd >= 0) ::close(fd);
      return out;
    }
    // Stored ahead of the checks, so that the caller also closes a file refused below.
    out.files.push_back(f);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st {};
    // Asks about the open descriptor, not the path, so the answer holds for the very file that
    // will be read even if the path is replaced meanwhile.
    if (::fstat(::fileno(f), &st) != 0) {
      out.err = errors::Format("stat {}: {}", p, errors::ErrnoText(errno));
      return out;
    }
    if (!S_ISREG(st.st_mode)) {
      out.err = clierr::Usage(p + " is not a regular file");
      return out;
    }
  }
  return out;
}

void closeFiles(std::vector<std::FILE*>& files) {
  for (auto*& f : files) {
    if (f) std::fclose(f);
    // Nulling the entry makes a second call harmless.
    f = nullptr;
  }
}

namespace {
bool allowedName(const std::vector<std::string>& allowed, std::string_view name) {
  for (const auto& a : allowed)
    if (a == name) return true;
  return false;
}
}  // namespace

Error onlyFlagsWith(const givenFlags& given, std::string_view flag, std::string_view reason,
                    const std::vector<std::string>& allowed) {
  for (const auto& name : given.own()) {
    if (name == flag || allowedName(allowed, name)) continue;
    return clierr::Usage("--{} cannot be combined with --{}; {}", name, flag, reason);
  }
  return Error();
}

Error requireWebFlags(const givenFlags& given, const std::vector<std::string>& allowed) {
  return onlyFlagsWith(given, "web", "the browser only receives --" + text::Join(allowed, ", --"), allowed);
}

// Names are compared trimmed and without regard to case, so adding " Bug" while removing "bug" is
// refused; the message quotes both as typed.
Error refuseAddedAndRemoved(std::string_view noun, const std::vector<std::string>& added,
                            const std::vector<std::string>& removed) {
  for (const auto& a : added) {
    auto ta = text::TrimSpace(a);
    for (const auto& r : removed) {
      if (!text::EqualFold(ta, text::TrimSpace(r))) continue;
      return clierr::Usage("--add-{} {} cannot be combined with --remove-{} {}", noun, text::Quote(a), noun,
                           text::Quote(r));
    }
  }
  return Error();
}

Error repeatedError(std::string_view noun, std::string_view arg) {
  return clierr::Usage("{} {} is selected more than once", noun, arg);
}

// The flag must be registered first; an unknown name is silently ignored.
void enumValues(cli::Command& cmd, std::string_view name, std::vector<std::string> values) {
  auto* flag = cmd.Flags().Lookup(name);
  if (!flag) return;
  // Copied here because the next statement moves the values away.
  flag->Annotations["vn.enum"] = values;
  auto complete = completeValues(std::move(values));
  if (dynamic_cast<cli::SliceValue*>(flag->Value)) complete = commaSeparated(std::move(complete));
  cmd.RegisterFlagCompletionFunc(name, complete);
}

void enumFlag(cli::Command& cmd, std::string* target, std::string_view name, std::string_view shorthand,
              std::string_view def, std::string_view usageText, std::vector<std::string> values) {
  // The doubled braces print literal ones, as in "State {open|closed}".
  std::string u = fmt::format("{} {{{}}}", usageText, text::Join(values, "|"));
  cmd.Flags().StringVar(target, name, shorthand, def, u);
  enumValues(cmd, name, std::move(values));
}

namespace {
// Equality under Unicode simple case folding, rune by rune.
bool foldEqual(std::string_view a, std::string_view b) {
  auto fold = [](char32_t r) {
    // Lowering and then raising brings variants of a letter together: the Kelvin sign lowers to
    // "k" and so ends as "K", like the plain letter. Runes map one to one, so "ß" does not equal
    // "ss".
    auto lower = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
    return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(lower)));
  };
  while (!a.empty() && !b.empty()) {
    auto ra = text::DecodeRune(a), rb = text::DecodeRune(b);
    if (ra.r != rb.r && fold(ra.r) != fold(rb.r)) return false;
    // Each side advances by its own rune size, as equal letters may differ in byte length.
    a.remove_prefix(static_cast<std::size_t>(ra.size));
    b.remove_prefix(static_cast<std::size_t>(rb.size));
  }
  return a.empty() && b.empty();
}
}  // namespace

Error validateEnums(cli::Command& cmd) {
  Error failure;
  // Once merged, the command's flag set holds every flag it takes, the
  // ancestors' persistent ones included, each name once: read in place, by
  // name, only those given.
  cmd.MergePersistentFlags();
  std::vector<cli::Flag*> given;
  for (const auto& f : cmd.Flags().All())
    if (f->Changed && f->Annotations.contains("vn.enum")) given.push_back(f.get());
  // Sorting by name makes the reported error the same whatever the order of the flag set: of two
  // bad flags, the alphabetically first is named.
  std::sort(given.begin(), given.end(), [](const cli::Flag* a, const cli::Flag* b) { return a->Name < b->Name; });
  for (cli::Flag* flag : given) {
    cli::Flag& f = *flag;
    auto it = f.Annotations.find("vn.enum");
    const auto& allowed = it->second;
    auto* slice = dynamic_cast<cli::SliceValue*>(f.Value);
    // A plain flag is treated as a list of one, so both kinds share the loop below.
    std::vector<std::string> items = slice ? slice->GetSlice() : std::vector<std::string>{f.Value->String()};
    for (auto& item : items) {
      auto trimmed = text::TrimSpace(item);
      const std::string* match = nullptr;
      for (const auto& a : allowed)
        if (foldEqual(a, trimmed)) {
          match = &a;
          break;
        }
      if (!match) {
        failure = clierr::Usage("--{} must be {}", f.Name, alternatives(allowed));
        break;
      }
      // The listed spelling replaces the typed one, so " OPEN " becomes "open" and later code can
      // compare exactly.
      item = *match;
    }
    if (failure) break;
    // Written back only after all items matched, so a flag with one bad item keeps its value as
    // given.
    failure = slice ? slice->Replace(items) : f.Value->Set(items[0]);
    if (failure) break;
  }
  return failure;
}

}  // namespace vn::app
