/*
 * Turns the text of a unified diff into file sections, filters them by path pattern, and prints
 * them as a diff, a list of names or a stat graph. There are two routes through the same line
 * rules: parseDiff splits a diff held in memory, while writeDiffStream pulls one from a stream
 * through diffSections. Both start a section at a "diff --git " line and feed its lines to
 * noteDiffLine, which fills in paths, status and counts. Patterns become matchers once and are
 * then tried on each file's new and old path. Text shown on a terminal is made safe before colour
 * is added.
 */
#include "internal/app/diff/diff_filter.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <span>

#include "internal/app/frame/flags.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/quote.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/color.h"
#include "internal/terminal/safe_writer.h"
#include "internal/terminal/width.h"

namespace vn::app {

namespace {

// The result is a view into the argument, so callers copy it before the underlying string goes
// away.
std::string_view dropPrefix(std::string_view s, std::string_view prefix) {
  if (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return s;
}

// The glob tokens as they stand in an escaped pattern, and what they become.
struct globToken {
  std::string_view escaped;
  std::string_view regex;
};
constexpr globToken globTable[] = {
    {"\\*\\*/", "(?:.*/)?"},
    {"\\*\\*", ".*"},
    {"\\*", "[^/]*"},
    {"\\?", "[^/]"},
};

// Expects a pattern whose regex characters are already escaped, so what is not a glob token can be
// copied as it is. For example, "\*\.go" becomes "[^/]*\.go".
std::string translateGlob(std::string_view escaped) {
  std::string out;
  while (!escaped.empty()) {
    bool replaced = false;
    for (const auto& t : globTable) {
      if (escaped.starts_with(t.escaped)) {
        out += t.regex;
        escaped.remove_prefix(t.escaped.size());
        replaced = true;
        break;
      }
    }
    if (replaced) continue;
    // An escape pair stays whole, so that an escaped backslash before a star
    // cannot be read as the star's escape.
    std::size_t n = escaped[0] == '\\' && escaped.size() > 1 ? 2 : 1;
    out += escaped.substr(0, n);
    escaped.remove_prefix(n);
  }
  return out;
}

std::string plural(std::int64_t n, std::string_view word) {
  return n == 1 ? fmt::format("1 {}", word) : fmt::format("{} {}s", n, word);
}

int digits(std::int64_t n) { return static_cast<int>(std::to_string(n).size()); }

}  // namespace

std::string_view trimLineEnd(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

void forEachLine(std::string_view data, const std::function<void(std::string_view)>& line) {
  while (!data.empty()) {
    auto end = data.find('\n');
    std::size_t n = end == std::string_view::npos ? data.size() : end + 1;
    line(data.substr(0, n));
    data.remove_prefix(n);
  }
}

// Text that opens with a quote but cannot be unquoted is returned unchanged, quote included.
std::string unquoteDiffPath(std::string_view s) {
  if (s.empty() || s[0] != '"') return std::string(s);
  auto u = text::Unquote(s);
  return u ? *u : std::string(s);
}

// Paths may contain spaces, so the space between them is not enough to split on. Quoted forms are
// tried first, then two equal halves, then the first " b/".
std::pair<std::string, std::string> splitDiffHeader(std::string_view s) {
  auto oldOf = [](std::string_view p) { return std::string(dropPrefix(p, "a/")); };
  auto newOf = [](std::string_view p) { return std::string(dropPrefix(p, "b/")); };
  if (auto n = text::QuotedPrefix(s); n != std::string_view::npos) {
    std::string first = unquoteDiffPath(s.substr(0, n));
    std::string_view rest = s.substr(n);
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    std::string second = unquoteDiffPath(rest);
    return {oldOf(first), newOf(second)};
  }
  if (auto i = s.find(" \""); i != std::string_view::npos) {
    // The search consumed the opening quote, so it is put back before unquoting.
    std::string second = unquoteDiffPath("\"" + std::string(s.substr(i + 2)));
    return {oldOf(s.substr(0, i)), newOf(second)};
  }
  // An unrenamed file has two paths of equal length around one space, which makes the total odd.
  // "a/x b/y b/x b/y" has 15 characters and splits after 7 into the path "x b/y" twice; searching
  // for " b/" would cut it too early.
  if (s.size() % 2 == 1) {
    const std::size_t h = s.size() / 2;
    std::string_view a = s.substr(0, h), b = s.substr(h + 1);
    if (a.starts_with("a/") && b.starts_with("b/") && a.substr(2) == b.substr(2)) {
      return {std::string(a.substr(2)), std::string(a.substr(2))};
    }
  }
  // Reached when the names differ, as in a rename. The split is provisional, since "rename from"
  // and "rename to" lines carry one path each and replace it.
  if (auto i = s.find(" b/"); i != std::string_view::npos) return {oldOf(s.substr(0, i)), std::string(s.substr(i + 3))};
  return {oldOf(s), ""};
}

std::string diffHeaderPath(std::string_view line, std::string_view prefix) {
  // Skips the four characters of the marker; the minimum keeps substr in range for a shorter line.
  std::string_view p = trimLineEnd(line.substr(std::min<std::size_t>(4, line.size())));
  // Git ends a name that contains spaces with a tab, which is not part of the path.
  if (p.ends_with('\t')) p.remove_suffix(1);
  std::string path = unquoteDiffPath(p);
  // The prefix is removed after unquoting because it stands inside the quotes.
  return std::string(dropPrefix(path, prefix));
}

namespace {

// A new section's file from the text after "diff --git ".
diffFile sectionFile(std::string_view header) {
  auto [oldPath, path] = splitDiffHeader(header);
  return diffFile{.path = path, .oldPath = oldPath};
}

// What one line of a section (line end trimmed) tells of its file; `inHunk`
// follows whether the lines are inside a hunk.
void noteDiffLine(diffFile& f, bool& inHunk, std::string_view t) {
  // Hunk content is tested before the header forms: a removed line whose text is "-- x" appears as
  // "--- x" and has to count as a deletion, not rename the file.
  if (inHunk && t.starts_with('+')) {
    ++f.added;
  } else if (inHunk && t.starts_with('-')) {
    ++f.removed;
  } else if (t.starts_with("@@")) {
    // Nothing here ends a hunk; the callers reset the flag at the next "diff --git " line.
    inHunk = true;
  } else if (inHunk) {
    // context lines and the marker of a missing final line end
  } else if (t.starts_with("new file mode")) {
    f.status = "A";
  } else if (t.starts_with("deleted file mode")) {
    f.status = "D";
  } else if (t.starts_with("rename from ")) {
    f.oldPath = unquoteDiffPath(t.substr(12));
    f.status = "R";
  } else if (t.starts_with("rename to ")) {
    f.path = unquoteDiffPath(t.substr(10));
    f.status = "R";
  } else if (t.starts_with("--- ")) {
    // An added file has /dev/null on this side, so the old path from the header stays.
    if (auto p = diffHeaderPath(t, "a/"); p != "/dev/null") f.oldPath = p;
  } else if (t.starts_with("+++ ")) {
    auto p = diffHeaderPath(t, "b/");
    // For a deleted file the old path is used, which relies on the "--- " line coming first.
    f.path = p == "/dev/null" ? f.oldPath : p;
  } else if (t.starts_with("Binary files ") || t.starts_with("GIT binary patch")) {
    f.binary = true;
  }
}

}  // namespace

std::vector<diffFile> parseDiff(std::string_view data) {
  std::vector<diffFile> files;
  bool inHunk = false;
  forEachLine(data, [&](std::string_view raw) {
    std::string_view t = trimLineEnd(raw);
    if (t.starts_with("diff --git ")) {
      files.push_back(sectionFile(t.substr(11)));
      inHunk = false;
    }
    // Text before the first "diff --git " line belongs to no file and is dropped.
    if (files.empty()) return;
    // Looked up again for each line, since push_back may have moved the sections.
    diffFile& f = files.back();
    f.text += raw;
    noteDiffLine(f, inHunk, t);
  });
  return files;
}

// A pattern without a slash matches at any depth, while one with a slash is anchored at the top of
// the tree. Matching is on whole path components, never on part of a name.
pathMatcher diffMatcher(std::string_view pattern) {
  std::string p(dropPrefix(pattern, "./"));
  if (p.empty() || p == ".") return [](std::string_view) { return true; };
  // "docs/" takes in "docs/a.md" but not "src/docs/a.md".
  if (p.ends_with('/')) return [p](std::string_view path) { return path.starts_with(p); };
  const bool nested = p.find('/') != std::string::npos;
  if (p.find_first_of("*?") == std::string::npos) {
    return [p, nested](std::string_view path) {
      if (path == p) return true;
      // The slash check lets "src" select "src/a.c" without also selecting "srcs/a.c".
      if (path.size() > p.size() && path.starts_with(p) && path[p.size()] == '/') return true;
      // A bare name is also found in subdirectories: "go.mod" matches "sub/go.mod" but not
      // "sub/xgo.mod".
      return !nested && path.size() > p.size() && path.ends_with(p) && path[path.size() - p.size() - 1] == '/';
    };
  }
  std::string expr = (nested ? "^" : "^(?:.*/)?") + translateGlob(text::QuoteMeta(p)) + "$";
  // std::function needs a copyable callable and RE2 cannot be copied, so copies of the matcher
  // share one compiled expression.
  auto re = std::make_shared<re2::RE2>(expr, re2::RE2::Quiet);
  if (!re->ok()) return [](std::string_view) { return false; };
  return [re](std::string_view path) { return re2::RE2::FullMatch(path, *re); };
}

void diffOptions::registerFlags(cli::Command& cmd) {
  // The flags receive pointers to this object's fields, so it must stay in place until the command
  // line has been parsed.
  auto& f = cmd.Flags();
  f.StringArrayVar(&paths, "path", "", {},
                   "Show only files matching `pattern`: a file, a directory/, or a glob such as '*.go' or "
                   "'internal/**/*_test.go' (repeatable)");
  f.StringArrayVar(&excludes, "exclude", "e", {},
                   "Leave out files matching `pattern`, which is written like --path (repeatable)");
  f.BoolVar(&nameOnly, "name-only", "", false, "List only the names of the changed files");
  f.BoolVar(&nameStatus, "name-status", "", false, "List the changed files with A, M, D or R for how they changed");
  f.BoolVar(&stat, "stat", "", false, "Show how many lines each file changed, and the total, instead of the diff");
  enumFlag(cmd, &color, "color", "", "auto", "Color the diff", {"auto", "always", "never"});
}

Error diffOptions::validate() const {
  if (int(nameOnly) + int(nameStatus) + int(stat) > 1)
    return clierr::Usage("--name-only, --name-status and --stat cannot be combined");
  for (const auto* list : {&paths, &excludes}) {
    for (const auto& p : *list) {
      // An empty pattern must not get through, because diffMatcher lets it match every path, and
      // as an exclude it would hide the whole diff.
      if (text::TrimSpace(p).empty()) return clierr::Usage("--path and --exclude require a pattern");
    }
  }
  return Error();
}

namespace {

// The files that --path and --exclude let through, their patterns made once.
struct diffSelection {
  std::vector<pathMatcher> keep, drop;

  explicit diffSelection(const diffOptions& o) {
    for (const auto& p : o.paths) keep.push_back(diffMatcher(p));
    for (const auto& p : o.excludes) drop.push_back(diffMatcher(p));
  }
  bool operator()(const diffFile& f) const {
    auto matches = [&f](const pathMatcher& m) {
      // A renamed file is matched under either name, for --path and --exclude alike.
      return m(f.path) || (!f.oldPath.empty() && f.oldPath != f.path && m(f.oldPath));
    };
    // Without --path everything starts out kept. An exclude wins over a path that matches the same
    // file.
    return (keep.empty() || std::any_of(keep.begin(), keep.end(), matches)) &&
           std::none_of(drop.begin(), drop.end(), matches);
  }
};

}  // namespace

std::vector<diffFile> diffOptions::selected(std::vector<diffFile> files) const {
  if (!filtered()) return files;
  const diffSelection in(*this);
  std::vector<diffFile> out;
  for (auto& f : files) {
    if (in(f)) out.push_back(std::move(f));
  }
  return out;
}

std::string diffOptions::summarize(const std::vector<diffFile>& files, bool terminal) const {
  // Paths come from the diff itself, so they are made safe for a terminal; piped output gets them
  // unchanged.
  auto show = [terminal](std::string_view p) { return terminal ? terminal::SafeLine(p) : std::string(p); };
  if (stat) return diffStat(files, show);
  std::string out;
  for (const auto& f : files) {
    if (nameOnly) {
      out += show(f.path) + "\n";
    } else if (f.status == "R") {
      out += "R\t" + show(f.oldPath) + "\t" + show(f.path) + "\n";
    } else {
      out += f.status + "\t" + show(f.path) + "\n";
    }
  }
  return out;
}

// Works in two passes: the first finds the widest name, the widest count and the largest change,
// and the second prints rows aligned to them.
std::string diffStat(const std::vector<diffFile>& files, const std::function<std::string(std::string_view)>& show) {
  if (files.empty()) return "";
  std::int64_t most = 1, added = 0, removed = 0;
  int nameWidth = 0, countWidth = 1;
  std::vector<std::string> names;
  for (const auto& f : files) {
    most = std::max(most, f.added + f.removed);
    names.push_back(show(f.path));
    nameWidth = std::max(nameWidth, terminal::StringWidth(names.back()));
    countWidth = std::max(countWidth, digits(f.added + f.removed));
    added += f.added;
    removed += f.removed;
  }
  std::string out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    std::string graph = "Bin";
    if (!f.binary) {
      std::int64_t plus = f.added, minus = f.removed;
      // The largest change fills 40 columns. With most at 200, 150 added lines give 30 plus signs,
      // and a single line, which would round down to 0, still shows one. Up to 40 lines, each sign
      // stands for one line.
      auto scale = [most](std::int64_t n) { return n == 0 ? 0 : std::max<std::int64_t>(1, n * 40 / most); };
      if (most > 40) {
        plus = scale(plus);
        minus = scale(minus);
      }
      // A file with no changed lines, such as a pure rename, would end in a space after its 0, so
      // trailing spaces are trimmed.
      graph = fmt::format("{:>{}} {}{}", f.added + f.removed, countWidth, std::string(plus, '+'),
                          std::string(minus, '-'));
      while (graph.ends_with(' ')) graph.pop_back();
    }
    // Padding is worked out from display width, not bytes, and written by hand so that wide
    // characters stay aligned.
    const int pad = nameWidth - terminal::StringWidth(names[i]);
    out += fmt::format(" {}{} | {}\n", names[i], std::string(std::max(pad, 0), ' '), graph);
  }
  out += fmt::format(" {} changed, {}(+), {}(-)\n", plural(static_cast<std::int64_t>(files.size()), "file"),
                     plural(added, "insertion"), plural(removed, "deletion"));
  return out;
}

namespace {

constexpr std::size_t diffLineLimit = 16 << 20;

Error diffLineTooLong() { return errors::New("a line of the diff is longer than 16 MiB"); }

// One line (without its line end) made safe for a terminal and coloured
// when asked, with a line feed.
void appendDiffLine(std::string& out, std::string_view line, bool color) {
  const auto paint = [](std::string_view name) { return fmt::format("\x1b[{}m", terminal::ColorCode(name)); };
  static const std::string cyan = paint("cyan"), green = paint("green"), red = paint("red");
  // A carriage return from a CRLF line is removed before the text is made safe, so it is not
  // treated as content.
  if (line.ends_with('\r')) line.remove_suffix(1);
  // This has to come before colouring, so that SafeText sees only the diff's text and not the
  // colour codes added here.
  std::string safe = terminal::SafeText(line);
  std::string_view open;
  if (color && !safe.empty()) {
    const std::string_view s = safe;
    // The "--- " and "+++ " headers are tested before the single signs, which would otherwise
    // colour them as changes.
    if (s.starts_with("diff --git") || s.starts_with("index ") || s.starts_with("--- ") || s.starts_with("+++ ") ||
        s.starts_with("new file mode") || s.starts_with("deleted file mode")) {
      open = "\x1b[1m";
    } else if (s.starts_with("@@")) {
      open = cyan;
    } else if (s.starts_with('+')) {
      open = green;
    } else if (s.starts_with('-')) {
      open = red;
    }
  }
  out += open;
  out += safe;
  if (!open.empty()) out += "\x1b[0m";
  out += '\n';
}

// A diff read from its answer and given out as the flags say, a file section
// at a time: a section's header lines are held until they name its file,
// which decides whether it is shown; then its lines pass as they arrive, so
// memory stays bounded however large the diff or one file of it. With a
// summary flag nothing is given out and the kept files' counts are gathered.
class diffSections : public terminal::Reader {
 public:
  // The stream and the options are held by reference and must outlive this object.
  diffSections(services::Stream& body, const diffOptions& o, bool safe, bool color)
      : body_(body), o_(o), selection_(o), safe_(safe), color_(color) {}

  Result<std::size_t> Read(std::span<char> buf) override {
    // One step may produce no output, for instance while header lines are held, so it repeats
    // until there is text, an error or the end.
    while (outOff_ == out_.size()) {
      out_.clear();
      outOff_ = 0;
      // A failure is reported only after the text made before it has been handed out.
      if (failed_) return Fail(failed_);
      if (done_) return std::size_t{0};
      step();
    }
    const std::size_t n = std::min(buf.size(), out_.size() - outOff_);
    std::copy_n(out_.data() + outOff_, n, buf.data());
    outOff_ += n;
    return n;
  }

  // Read to the end: the kept files, without their text (for summaries),
  // and whether any was kept.
  std::vector<diffFile> files;
  bool anyKept = false;

 private:
  // A line that starts longer than this is passed on in pieces where it is
  // not made safe or not shown.
  static constexpr std::size_t pieceSize = 1 << 20;

  bool showing() const {
    if (o_.summary()) return false;
    // Text ahead of the first section belongs to no file, so it is shown only when no filter is
    // set.
    return inSection_ ? keep_ && !deciding_ : !o_.filtered();
  }

  void emit(std::string_view text) {
    if (!safe_) {
      out_ += text;
      return;
    }
    while (!text.empty() && !failed_) {
      auto end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      if (line.size() >= diffLineLimit) {
        failed_ = diffLineTooLong();
        done_ = true;
        return;
      }
      appendDiffLine(out_, line, color_);
    }
  }

  // Settles the section once its paths are known, then releases the held header lines together.
  void decide() {
    deciding_ = false;
    keep_ = selection_(file_);
    if (!keep_) return;
    anyKept = true;
    if (!o_.summary()) emit(header_);
    header_.clear();
  }

  void endSection() {
    if (!inSection_) return;
    // A section without a hunk, such as a pure rename or mode change, gets here undecided and is
    // settled now.
    if (deciding_) decide();
    if (keep_ && o_.summary()) files.push_back(std::move(file_));
  }

  // A whole line, or the first piece of a long one.
  void line(std::string_view raw) {
    const std::string_view t = trimLineEnd(raw);
    if (t.starts_with("diff --git ")) {
      // The previous section must be closed before file_ and the flags are overwritten, since
      // closing it reads them.
      endSection();
      file_ = sectionFile(t.substr(11));
      inSection_ = deciding_ = true;
      keep_ = inHunk_ = false;
      header_.assign(raw);
      return;
    }
    if (inSection_) noteDiffLine(file_, inHunk_, t);
    if (deciding_) {
      header_ += raw;
      // By the first hunk or binary marker, the lines that name the file have passed, so the
      // filter can be applied.
      if (inHunk_ || file_.binary) decide();
      return;
    }
    if (showing()) emit(raw);
  }

  // The rest of a long line.
  void more(std::string_view piece) {
    // Bypasses emit, which works on whole lines. That fits because step never cuts a line that is
    // both shown and made safe.
    if (showing()) out_ += piece;
  }

  // Reads one piece of the answer and passes on what it completes.
  void step() {
    // Drops what was already passed on. Only an unfinished line remains, so the newline search
    // below can begin at the new bytes.
    in_.erase(0, start_);
    start_ = 0;
    const std::size_t had = in_.size();
    in_.resize(had + readSize);
    auto n = body_.Read(in_.data() + had, readSize);
    in_.resize(had + (n ? *n : 0));
    if (!n) {
      failed_ = n.error();
      done_ = true;
      return;
    }
    if (*n == 0) {
      if (start_ < in_.size()) {
        std::string_view rest(in_.data() + start_, in_.size() - start_);
        // The last line may lack a line feed; it still has to be handled before the section is
        // closed.
        midLine_ ? more(rest) : line(rest);
      }
      in_.clear();
      endSection();
      done_ = true;
      return;
    }
    for (std::size_t scan = had; !failed_;) {
      auto nl = in_.find('\n', scan);
      if (nl == std::string::npos) break;
      std::string_view whole(in_.data() + start_, nl + 1 - start_);
      midLine_ ? more(whole) : line(whole);
      midLine_ = false;
      start_ = scan = nl + 1;
    }
    if (failed_) return;
    const std::string_view pending(in_.data() + start_, in_.size() - start_);
    // Keeps collecting while the line is under 1 MiB, the section is undecided, or the line starts
    // a new file. Those header lines must be whole for their paths to be read.
    if (pending.size() < pieceSize || deciding_ || (!midLine_ && pending.starts_with("diff --git "))) return;
    if (safe_ && showing()) {
      // Made safe a whole line at a time: a line this long ends the diff.
      if (pending.size() >= diffLineLimit) {
        failed_ = diffLineTooLong();
        done_ = true;
      }
      return;
    }
    // The first piece carries the leading sign and is counted once; later pieces go through more
    // and add nothing to the counts.
    midLine_ ? more(pending) : line(pending);
    midLine_ = true;
    start_ = in_.size();
  }

  static constexpr std::size_t readSize = 64 << 10;

  services::Stream& body_;
  const diffOptions& o_;
  const diffSelection selection_;
  const bool safe_, color_;
  std::string in_;  // read and not yet passed on from start_
  std::size_t start_ = 0;
  bool midLine_ = false;  // the line at start_ began in an earlier piece
  std::string out_;
  std::size_t outOff_ = 0;
  bool inSection_ = false, deciding_ = false, keep_ = false, inHunk_ = false;
  diffFile file_;
  std::string header_;  // the lines of a section not yet decided
  Error failed_;
  bool done_ = false;
};

}  // namespace

Partial<std::string> diffText(std::string_view data, bool color) {
  std::string out;
  // Leaves an eighth more room than the input for colour codes, to save reallocations.
  out.reserve(data.size() + data.size() / 8);
  while (!data.empty()) {
    auto end = data.find('\n');
    std::string_view line = data.substr(0, end);
    data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
    if (line.size() >= diffLineLimit) return {out, diffLineTooLong()};
    appendDiffLine(out, line, color);
  }
  return {out, Error()};
}

Error writeDiffStream(commandEnv& env, services::Stream& body, const diffOptions& o) {
  const auto shown = env.display();
  const bool color = o.color == "always" || (o.color == "auto" && shown.Color);
  // Bytes are copied untouched only when nothing is filtered, summarised or coloured and the
  // output is not a terminal.
  const bool plain = !o.filtered() && !o.summary() && !shown.TTY && !color;
  Error err;
  if (plain) {
    auto out = env.out();
    std::string buf(256 << 10, '\0');
    for (;;) {
      auto n = body.Read(buf.data(), buf.size());
      if (!n) {
        err = n.error();
        break;
      }
      if (*n == 0) break;
      if ((err = out.Write(std::string_view(buf.data(), *n)))) break;
    }
  } else {
    // Forced colour makes the text safe even in a pipe, and then the 16 MiB line limit applies as
    // well.
    diffSections sections(body, o, shown.TTY || color, color);
    if (shown.TTY && !o.summary()) {
      err = writeHumanStream(env, sections);
    } else {
      auto out = env.out();
      std::string buf(64 << 10, '\0');
      for (;;) {
        auto n = sections.Read(std::span<char>(buf.data(), buf.size()));
        if (!n) {
          err = n.error();
          break;
        }
        if (*n == 0) break;
        if ((err = out.Write(std::string_view(buf.data(), *n)))) break;
      }
    }
    if (!err && o.filtered() && !sections.anyKept)
      env.feedback("!", "yellow", "no changed file matches --path and --exclude");
    // The summary needs the counts of the whole diff, so it is written only after reading ended
    // without an error.
    if (!err && o.summary()) err = env.writeOut(o.summarize(sections.files, shown.TTY));
  }
  // The body is closed after failures too, and an earlier error takes precedence over one from
  // closing.
  Error closed = body.Close();
  return err ? err : closed;
}

}  // namespace vn::app
