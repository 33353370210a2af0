#include "internal/terminal/markdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <re2/re2.h>
#include <utf8proc.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "internal/platform/text/text.h"
#include "internal/terminal/color.h"
#include "internal/terminal/safe_writer.h"
#include "internal/terminal/table.h"
#include "internal/terminal/width.h"

namespace vn::terminal {

namespace {

// The renderer's styles. Every colour and marker of rendered markdown is
// chosen here and nowhere else. An SGR field holds the parameters written
// between ESC "[" and "m"; empty means no sequence.
struct markdownStyle {
  int margin = 2;
  std::string headingSGR, emphSGR, strongSGR, strikeSGR, codeSGR, codeBlockSGR, linkSGR, urlSGR, quoteSGR, ruleSGR,
      borderSGR, imageSGR, tableHeaderSGR;
  // Markers written around inline spans (the plain style shows emphasis with
  // them because it has no other means).
  std::string emphMark, strongMark, strikeMark, codeMark;
  std::string bullet = "• ";
  std::string taskDone = "[x] ", taskOpen = "[ ] ";
  std::string quote = "| ";
  std::string rule = "--------";
  std::string imagePrefix = "Image: ", imageArrow = " → ";
};

markdownStyle plainStyle() {
  markdownStyle s;
  s.emphMark = "*";
  s.strongMark = "**";
  s.strikeMark = "~~";
  s.codeMark = "`";
  return s;
}

// For dark terminal backgrounds; ordinary text keeps the terminal's own
// foreground colour.
markdownStyle darkStyle() {
  markdownStyle s;
  s.headingSGR = "1;38;5;39";
  s.emphSGR = "3";
  s.strongSGR = "1";
  s.strikeSGR = "9";
  s.codeSGR = "38;5;203";
  s.codeBlockSGR = "38;5;251";
  s.linkSGR = "38;5;35;4";
  s.urlSGR = "38;5;30;4";
  s.quoteSGR = "38;5;244";
  s.ruleSGR = "38;5;240";
  s.borderSGR = "38;5;240";
  s.imageSGR = "38;5;212";
  s.tableHeaderSGR = "1";
  s.codeMark = "`";
  return s;
}

std::string sgr(std::string_view params, std::string_view text) {
  if (params.empty() || text.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + params.size() + 7);
  out.append("\x1b[").append(params).append("m").append(text).append("\x1b[0m");
  return out;
}

std::string typeOf(cmark_node* node) {
  const char* t = cmark_node_get_type_string(node);
  return t ? t : "";
}

// Nesting deeper than this is shown as plain text: every level costs stack
// and, for blocks, columns, and forge text may nest without limit.
constexpr int kMaxInlineDepth = 32;
constexpr int kMaxBlockDepth = 16;

// A text with a line of more cells than this is read without tables: the
// parser's work on a table row grows with the square of its cells, and no
// terminal shows so many columns side by side.
constexpr std::size_t kMaxTableCells = 128;
// A longer text is read without autolinks: the library finds them in a walk
// over every node after parsing, which neither allocates nor can be cut
// short, and takes a good part of a second for megabytes of markup.
constexpr std::size_t kMaxAutolinkText = std::size_t{1} << 20;
// The parser takes the text in pieces of this size, so that a rendering
// the context ends stops between two of them.
constexpr std::size_t kFeedPiece = 64 * 1024;
// Blocks rendered between two looks at the context.
constexpr unsigned kBlocksPerCheck = 64;
// Inline nodes laid out, and allocations of the library's final pass,
// between two looks at the context.
constexpr unsigned kInlinesPerCheck = 256;
constexpr unsigned kAllocationsPerCheck = 256;

void look(const char* stage) {
  if (detail::markdownLook) detail::markdownLook(stage);
}

// Every allocation of one parse, in a ring. The library's final pass
// (inline content) cannot be cut short from outside, but it allocates all
// the time: while it runs, an allocation that finds the context done leaves
// the pass at once (longjmp over the library's C frames only), and the ring
// frees everything the parse had made.
class parseArena {
 public:
  explicit parseArena(const Context& ctx) : ctx_(ctx) {
    ring_.prev = ring_.next = &ring_;
    outer_ = current;
    current = this;
  }
  ~parseArena() {
    current = outer_;
    if (ring_.next == &ring_) return;
    // Only a parse or a layout that the context ended leaves blocks here,
    // often millions: freeing them takes longer than an interrupt may wait,
    // so another thread does it.
    ring_.prev->next = nullptr;
    auto freeAll = [first = ring_.next] {
      for (header* h = first; h;) {
        header* next = h->next;
        std::free(h);
        h = next;
      }
    };
    try {
      std::thread(freeAll).detach();
    } catch (const std::system_error&) {
      freeAll();  // no thread to be had: here, then
    }
  }
  parseArena(const parseArena&) = delete;
  parseArena& operator=(const parseArena&) = delete;

  cmark_mem* mem() { return &kMem; }

  // The parser's final pass, or null when the context ended it.
  cmark_node* finish(cmark_parser* parser) {
    std::jmp_buf exit;
    if (setjmp(exit) != 0) {
      exit_ = nullptr;
      return nullptr;
    }
    exit_ = &exit;
    cmark_node* doc = cmark_parser_finish(parser);
    exit_ = nullptr;
    return doc;
  }

 private:
  struct alignas(std::max_align_t) header {
    header* prev;
    header* next;
  };

  // Called before anything changes, so that leaving here leaves the ring
  // whole.
  static void stopIfDone(parseArena* a) {
    if (a && a->exit_ && ++a->allocations_ % kAllocationsPerCheck == 0) {
      look("inline");
      if (a->ctx_.Done()) std::longjmp(*a->exit_, 1);
    }
  }
  static void* allocate(std::size_t size, bool zero) {
    parseArena* a = current;
    if (!a) std::abort();
    stopIfDone(a);
    if (size > SIZE_MAX - sizeof(header)) std::abort();
    auto* h = static_cast<header*>(std::malloc(sizeof(header) + size));
    if (!h) std::abort();  // as the library's own allocator does
    if (zero) std::memset(h + 1, 0, size);
    h->prev = &a->ring_;
    h->next = a->ring_.next;
    h->next->prev = h;
    a->ring_.next = h;
    return h + 1;
  }
  static void* callocate(std::size_t count, std::size_t size) {
    if (size != 0 && count > (SIZE_MAX - sizeof(header)) / size) std::abort();
    return allocate(count * size, true);
  }
  static void* reallocate(void* p, std::size_t size) {
    if (!p) return allocate(size, false);
    stopIfDone(current);
    if (size > SIZE_MAX - sizeof(header)) std::abort();
    auto* h = static_cast<header*>(p) - 1;
    auto* moved = static_cast<header*>(std::realloc(h, sizeof(header) + size));
    if (!moved) std::abort();
    moved->prev->next = moved;
    moved->next->prev = moved;
    return moved + 1;
  }
  static void release(void* p) {
    if (!p) return;
    // The pass that merges adjacent text frees a node for each it merges.
    stopIfDone(current);
    auto* h = static_cast<header*>(p) - 1;
    h->prev->next = h->next;
    h->next->prev = h->prev;
    std::free(h);
  }

  static inline cmark_mem kMem{callocate, reallocate, release};
  static inline thread_local parseArena* current = nullptr;

  const Context& ctx_;
  header ring_{};
  parseArena* outer_ = nullptr;
  std::jmp_buf* exit_ = nullptr;
  unsigned allocations_ = 0;
};

// Counted by pipes: a row of n cells between outer pipes has n + 1.
bool tableCellsFit(std::string_view text) {
  std::size_t pipes = 0;
  for (char c : text) {
    if (c == '\n') {
      pipes = 0;
    } else if (c == '|' && ++pipes > kMaxTableCells + 1) {
      return false;
    }
  }
  return true;
}

// The text of a subtree, walked without recursion; blocks end in a line
// break. Incomplete once ctx is done.
std::string flatText(cmark_node* root, const Context& ctx) {
  std::string out;
  cmark_iter* it = cmark_iter_new(root);
  unsigned steps = 0;
  for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    if (++steps % kInlinesPerCheck == 0) {
      look("layout");
      if (ctx.Done()) break;
    }
    cmark_node* n = cmark_iter_get_node(it);
    auto type = cmark_node_get_type(n);
    if (ev == CMARK_EVENT_ENTER) {
      if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE || type == CMARK_NODE_CODE_BLOCK) {
        const char* lit = cmark_node_get_literal(n);
        if (lit) out.append(lit);
      } else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
        out.push_back('\n');
      }
    } else if (ev == CMARK_EVENT_EXIT && (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING)) {
      out.push_back('\n');
    }
  }
  cmark_iter_free(it);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Inline content laid out as words: a word is a run of pieces without blanks
// between them, each piece already styled.
struct Word {
  std::string text;
  int width = 0;
};
struct Token {
  enum Kind { kWord, kBreak } kind = kWord;
  Word word;
};

class InlineCollector {
 public:
  InlineCollector(const markdownStyle& style, const Context& ctx) : style_(style), ctx_(ctx) {}

  // Incomplete once the context is done.
  void collect(cmark_node* parent) {
    for (cmark_node* n = cmark_node_first_child(parent); n && !stop(); n = cmark_node_next(n)) node(n);
  }

  void pushStyle(std::string_view sgr) {
    lengths_.push_back(params_.size());
    if (!sgr.empty()) {
      if (!params_.empty()) params_.push_back(';');
      params_.append(sgr);
    }
  }
  void popStyle() {
    params_.resize(lengths_.back());
    lengths_.pop_back();
  }
  // Text with blanks splitting words.
  void text(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && !stop()) {
      if (s[i] == ' ' || s[i] == '\t') {
        endWord();
        ++i;
        continue;
      }
      if (s[i] == '\n') {
        lineBreak();
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\n') ++j;
      piece(s.substr(i, j - i));
      i = j;
    }
  }
  // Text glued to its neighbours (markers).
  void piece(std::string_view s) {
    if (s.empty()) return;
    if (linkDepth_ > 0) linkText_.append(s);
    // The word is made in its place among the tokens.
    if (!inWord_) tokens_.emplace_back();
    inWord_ = true;
    Word& word = tokens_.back().word;
    if (link_.empty()) {
      if (params_.empty()) {
        word.text.append(s);
      } else {
        word.text.append("\x1b[").append(params_).append("m").append(s).append("\x1b[0m");
      }
    } else {
      word.text.append(Hyperlink(link_, sgr(params_, s)));
    }
    word.width += StringWidth(s);
  }
  void endWord() { inWord_ = false; }
  void lineBreak() {
    endWord();
    tokens_.push_back(Token{Token::kBreak, {}});
  }
  std::vector<Token> take() {
    endWord();
    return std::move(tokens_);
  }

 private:
  bool stop() {
    if (!stopped_ && ++steps_ % kInlinesPerCheck == 0) {
      look("layout");
      stopped_ = ctx_.Done();
    }
    return stopped_;
  }

  void node(cmark_node* n) {
    if (depth_ >= kMaxInlineDepth) {
      text(flatText(n, ctx_));
      return;
    }
    ++depth_;
    inlineNode(n);
    --depth_;
  }

  void inlineNode(cmark_node* n) {
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_TEXT: text(literal(n)); return;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK: lineBreak(); return;
      case CMARK_NODE_CODE:
        pushStyle(style_.codeSGR);
        piece(style_.codeMark);
        text(literal(n));
        piece(style_.codeMark);
        popStyle();
        return;
      case CMARK_NODE_HTML_INLINE: return;  // tags are dropped; the text between them stays
      case CMARK_NODE_EMPH: span(n, style_.emphSGR, style_.emphMark); return;
      case CMARK_NODE_STRONG: span(n, style_.strongSGR, style_.strongMark); return;
      case CMARK_NODE_LINK: linkNode(n); return;
      case CMARK_NODE_IMAGE: imageNode(n); return;
      default: break;
    }
    if (typeOf(n) == "strikethrough") {
      span(n, style_.strikeSGR, style_.strikeMark);
      return;
    }
    collect(n);
  }

  static std::string_view literal(cmark_node* n) {
    const char* s = cmark_node_get_literal(n);
    return s ? s : "";
  }

  void span(cmark_node* n, const std::string& params, const std::string& mark) {
    pushStyle(params);
    piece(mark);
    collect(n);
    piece(mark);
    popStyle();
  }

  void linkNode(cmark_node* n) {
    const char* u = cmark_node_get_url(n);
    std::string url = u ? u : "";
    bool linkable = LinkAllowed(url);
    std::string outer = link_;
    if (linkable) link_ = url;
    ++linkDepth_;
    std::string savedText = std::move(linkText_);
    linkText_.clear();
    pushStyle(style_.linkSGR);
    collect(n);
    popStyle();
    std::string shown = std::move(linkText_);
    linkText_ = std::move(savedText);
    --linkDepth_;
    bool same = url.empty() || url == shown || url == "http://" + shown || url == "mailto:" + shown;
    if (!same) {
      endWord();
      pushStyle(style_.urlSGR);
      text(url);
      popStyle();
    }
    link_ = outer;
  }

  void imageNode(cmark_node* n) {
    const char* u = cmark_node_get_url(n);
    std::string url = u ? u : "";
    pushStyle(style_.imageSGR);
    text(style_.imagePrefix);
    collect(n);
    popStyle();
    if (!url.empty()) {
      text(style_.imageArrow);
      std::string outer = link_;
      if (LinkAllowed(url)) link_ = url;
      pushStyle(style_.urlSGR);
      text(url);
      popStyle();
      link_ = outer;
    }
  }

  const markdownStyle& style_;
  const Context& ctx_;
  unsigned steps_ = 0;
  bool stopped_ = false;
  // The SGR parameters in force, and their length before each push.
  std::string params_;
  std::vector<std::size_t> lengths_;
  int depth_ = 0;
  std::vector<Token> tokens_;
  // The last token is a word still being made.
  bool inWord_ = false;
  std::string link_;
  int linkDepth_ = 0;
  std::string linkText_;
};

// Greedy word wrap; a word wider than the width stands alone on its line.
std::vector<std::string> wrap(const std::vector<Token>& tokens, int width) {
  std::vector<std::string> lines;
  std::string line;
  int used = 0;
  bool any = false;
  // A new line starts with room for as much as the last one took.
  auto endLine = [&] {
    lines.push_back(std::move(line));
    line.clear();
    line.reserve(lines.back().size());
    used = 0;
    any = false;
  };
  for (const auto& t : tokens) {
    if (t.kind == Token::kBreak) {
      endLine();
      continue;
    }
    if (any && used + 1 + t.word.width > width) endLine();
    if (any) {
      line.push_back(' ');
      ++used;
    }
    line.append(t.word.text);
    used += t.word.width;
    any = true;
  }
  if (any || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

// One line of inline content, without wrapping (table cells).
std::string oneLine(const std::vector<Token>& tokens) {
  std::string out;
  bool first = true;
  for (const auto& t : tokens) {
    if (!first) out.push_back(' ');
    if (t.kind == Token::kWord) out.append(t.word.text);
    first = false;
  }
  return out;
}

using Lines = std::vector<std::string>;

class BlockRenderer {
 public:
  BlockRenderer(const markdownStyle& style, const Context& ctx) : style_(style), ctx_(ctx) {}

  // Whether the context ended the rendering; what was rendered is then
  // incomplete.
  bool stopped() const { return stopped_; }

  Lines blocks(cmark_node* parent, int width, bool tight) {
    Lines out;
    bool first = true;
    for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) {
      if (stop()) return out;
      Lines part = block(n, width);
      if (part.empty()) continue;
      if (!first && !tight) out.emplace_back();
      out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
      first = false;
    }
    return out;
  }

 private:
  Lines block(cmark_node* n, int width) {
    if (depth_ >= kMaxBlockDepth) {
      InlineCollector c(style_, ctx_);
      c.text(flatText(n, ctx_));
      return wrap(c.take(), width);
    }
    ++depth_;
    Lines out = blockNode(n, width);
    --depth_;
    return out;
  }

  Lines blockNode(cmark_node* n, int width) {
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_PARAGRAPH: return paragraph(n, width);
      case CMARK_NODE_HEADING: return heading(n, width);
      case CMARK_NODE_CODE_BLOCK: return codeBlock(n);
      case CMARK_NODE_THEMATIC_BREAK: return {sgr(style_.ruleSGR, style_.rule)};
      case CMARK_NODE_BLOCK_QUOTE: return blockQuote(n, width);
      case CMARK_NODE_LIST: return list(n, width);
      case CMARK_NODE_HTML_BLOCK: return htmlBlock(n, width);
      default: break;
    }
    if (typeOf(n) == "table") return table(n);
    return blocks(n, width, false);
  }

  Lines paragraph(cmark_node* n, int width) {
    InlineCollector c(style_, ctx_);
    c.collect(n);
    return wrap(c.take(), width);
  }

  Lines heading(cmark_node* n, int width) {
    int level = std::clamp(cmark_node_get_heading_level(n), 1, 6);
    InlineCollector c(style_, ctx_);
    c.pushStyle(style_.headingSGR);
    c.piece(std::string(static_cast<std::size_t>(level), '#'));
    c.endWord();
    c.collect(n);
    return wrap(c.take(), width);
  }

  Lines codeBlock(cmark_node* n) {
    const char* lit = cmark_node_get_literal(n);
    std::string_view code = lit ? lit : "";
    if (!code.empty() && code.back() == '\n') code.remove_suffix(1);
    Lines out;
    for (auto& line : text::Split(code, "\n")) out.push_back("  " + sgr(style_.codeBlockSGR, line));
    return out;
  }

  Lines blockQuote(cmark_node* n, int width) {
    int inner = std::max(1, width - StringWidth(style_.quote));
    Lines out;
    for (auto& line : blocks(n, inner, false)) {
      out.push_back(sgr(style_.quoteSGR, style_.quote) + line);
    }
    return out;
  }

  Lines list(cmark_node* n, int width) {
    bool ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
    bool tight = cmark_node_get_list_tight(n) != 0;
    int number = cmark_node_get_list_start(n);
    Lines out;
    bool first = true;
    for (cmark_node* item = cmark_node_first_child(n); item && !stop(); item = cmark_node_next(item)) {
      std::string marker;
      if (typeOf(item) == "tasklist") {
        marker = cmark_gfm_extensions_get_tasklist_item_checked(item) ? style_.taskDone : style_.taskOpen;
      } else if (ordered) {
        marker = std::to_string(number) + ". ";
      } else {
        marker = style_.bullet;
      }
      ++number;
      int indent = StringWidth(marker);
      Lines body = blocks(item, std::max(1, width - indent), tight);
      if (body.empty()) body.emplace_back();
      if (!first && !tight) out.emplace_back();
      for (std::size_t i = 0; i < body.size(); ++i) {
        if (i == 0) {
          out.push_back(marker + body[i]);
        } else if (body[i].empty()) {
          out.emplace_back();
        } else {
          out.push_back(std::string(static_cast<std::size_t>(indent), ' ') + body[i]);
        }
      }
      first = false;
    }
    return out;
  }

  Lines htmlBlock(cmark_node* n, int width) {
    const char* lit = cmark_node_get_literal(n);
    std::string_view html = lit ? lit : "";
    // Only the text outside tags is shown.
    std::string plain;
    bool inTag = false;
    for (char c : html) {
      if (c == '<') {
        inTag = true;
      } else if (c == '>' && inTag) {
        inTag = false;
      } else if (!inTag) {
        plain.push_back(c);
      }
    }
    if (text::TrimSpace(plain).empty()) return {};
    InlineCollector c(style_, ctx_);
    for (auto& line : text::Split(text::TrimSpace(plain), "\n")) {
      if (text::TrimSpace(line).empty()) continue;
      c.text(text::TrimSpace(line));
      c.lineBreak();
    }
    auto tokens = c.take();
    if (!tokens.empty() && tokens.back().kind == Token::kBreak) tokens.pop_back();
    return wrap(tokens, width);
  }

  Lines table(cmark_node* n) {
    std::vector<std::vector<std::string>> rows;
    std::vector<bool> header;
    for (cmark_node* row = cmark_node_first_child(n); row; row = cmark_node_next(row)) {
      if (stop()) return {};
      bool isHeader = cmark_gfm_extensions_get_table_row_is_header(row) != 0;
      std::vector<std::string> cells;
      for (cmark_node* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell)) {
        InlineCollector c(style_, ctx_);
        if (isHeader) c.pushStyle(style_.tableHeaderSGR);
        c.collect(cell);
        cells.push_back(oneLine(c.take()));
      }
      rows.push_back(std::move(cells));
      header.push_back(isHeader);
    }
    std::size_t columns = cmark_gfm_extensions_get_table_columns(n);
    for (const auto& r : rows) columns = std::max(columns, r.size());
    const uint8_t* align = cmark_gfm_extensions_get_table_alignments(n);
    std::size_t alignCount = cmark_gfm_extensions_get_table_columns(n);
    std::vector<int> widths(columns, 0);
    for (const auto& r : rows) {
      for (std::size_t i = 0; i < r.size(); ++i) widths[i] = std::max(widths[i], StringWidth(r[i]));
    }
    std::string bar = sgr(style_.borderSGR, " │ ");
    Lines out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::string line;
      for (std::size_t i = 0; i < columns; ++i) {
        std::string cell = i < rows[r].size() ? rows[r][i] : "";
        int pad = widths[i] - StringWidth(cell);
        char a = align && i < alignCount ? static_cast<char>(align[i]) : 'l';
        int left = a == 'r' ? pad : a == 'c' ? pad / 2 : 0;
        if (i > 0) line.append(bar);
        line.append(static_cast<std::size_t>(left), ' ');
        line.append(cell);
        line.append(static_cast<std::size_t>(pad - left), ' ');
      }
      out.push_back(std::move(line));
      if (header[r] && (r + 1 == rows.size() || !header[r + 1])) {
        std::string sep;
        for (std::size_t i = 0; i < columns; ++i) {
          if (i > 0) sep.append("─┼─");
          for (int k = 0; k < widths[i]; ++k) sep.append("─");
        }
        out.push_back(sgr(style_.borderSGR, sep));
      }
    }
    return out;
  }

  bool stop() {
    if (!stopped_ && ++steps_ % kBlocksPerCheck == 0) {
      look("layout");
      stopped_ = ctx_.Done();
    }
    return stopped_;
  }

  const markdownStyle& style_;
  const Context& ctx_;
  int depth_ = 0;
  unsigned steps_ = 0;
  bool stopped_ = false;
};

// A renderer: a style and a wrap width. Rendering keeps single line breaks of
// the source as line breaks.
class renderer {
 public:
  renderer(int width, bool color) : width_(width), style_(color ? darkStyle() : plainStyle()) {}

  vn::Result<std::string> Render(std::string_view markdown, const Context& ctx) const {
    parseArena arena(ctx);
    cmark_parser* parser = cmark_parser_new_with_mem(CMARK_OPT_DEFAULT, arena.mem());
    if (!parser) return vn::Fail(errors::New("markdown: cannot make a parser"));
    const bool tables = tableCellsFit(markdown);
    const bool autolinks = markdown.size() <= kMaxAutolinkText;
    for (const char* name : {"table", "strikethrough", "tasklist", "autolink"}) {
      if (!tables && std::string_view(name) == "table") continue;
      if (!autolinks && std::string_view(name) == "autolink") continue;
      if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
        cmark_parser_attach_syntax_extension(parser, ext);
      }
    }
    for (std::size_t at = 0; at < markdown.size(); at += kFeedPiece) {
      look("feed");
      // Freeing a half-fed document of millions of blocks here would make
      // the interrupt wait: the arena frees it aside.
      if (ctx.Done()) return vn::Fail(ctx.Err());
      cmark_parser_feed(parser, markdown.data() + at, std::min(kFeedPiece, markdown.size() - at));
    }
    // Left by the context, the pass leaves the parser and the document
    // half made: the arena frees them.
    cmark_node* doc = arena.finish(parser);
    if (!doc && ctx.Done()) return vn::Fail(ctx.Err());
    cmark_parser_free(parser);
    if (!doc) return vn::Fail(errors::New("markdown: cannot parse the text"));
    BlockRenderer blocks(style_, ctx);
    int content = std::max(1, width_ - 2 * style_.margin);
    Lines lines = blocks.blocks(doc, content, false);
    // Left to the arena, which frees it aside.
    if (blocks.stopped() || ctx.Done()) return vn::Fail(ctx.Err());
    cmark_node_free(doc);
    std::string margin(static_cast<std::size_t>(style_.margin), ' ');
    std::string out;
    for (const auto& line : lines) {
      if (!line.empty()) out.append(margin).append(line);
      out.push_back('\n');
    }
    return out;
  }

 private:
  int width_;
  markdownStyle style_;
};

// Renderers per (width, colour), built on first use and kept for the process;
// the lock covers every lookup, build and rendering.
struct rendererCache {
  std::mutex mu;
  std::map<std::pair<int, int>, std::unique_ptr<renderer>> renderers;
};

rendererCache& cache() {
  static auto* c = new rendererCache;
  return *c;
}

// Called with the cache lock held.
vn::Result<const renderer*> markdownRenderer(int width, bool color) {
  auto key = std::make_pair(width, color ? 1 : 0);
  auto& c = cache();
  if (auto it = c.renderers.find(key); it != c.renderers.end()) return it->second.get();
  static bool registered = [] {
    cmark_gfm_core_extensions_ensure_registered();
    return true;
  }();
  (void)registered;
  auto r = std::make_unique<renderer>(width, color);
  const renderer* ptr = r.get();
  c.renderers.emplace(key, std::move(r));
  return ptr;
}

// The length of the SGR or hyperlink sequence s starts with (what
// LeadingSequencePattern matches, read by hand: rendered text holds one
// around every styled word), 0 for none.
std::size_t keptSequence(std::string_view s) {
  if (s.size() < 2 || s[0] != '\x1b') return 0;
  std::size_t j = 2;
  if (s[1] == '[') {
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
    return j < s.size() && s[j] == 'm' ? j + 1 : 0;
  }
  if (s[1] != ']' || s.substr(2, 2) != "8;") return 0;
  j = 4;
  while (j < s.size() && s[j] != '\x07' && s[j] != '\x1b') ++j;
  if (j < s.size() && s[j] == '\x07') return j + 1;
  if (j + 1 < s.size() && s[j] == '\x1b' && s[j + 1] == '\\') return j + 2;
  return 0;
}

bool isFormat(std::int64_t v) {
  return v >= 0 && v <= 0x10FFFF && utf8proc_category(static_cast<utf8proc_int32_t>(v)) == UTF8PROC_CATEGORY_CF;
}

std::string replaceReferences(std::string_view s) {
  const re2::RE2& re = CharacterReferencePattern();
  std::string out;
  out.reserve(s.size());
  re2::StringPiece input(s.data(), s.size());
  re2::StringPiece match;
  std::size_t pos = 0;
  while (pos < s.size() && re.Match(input, pos, s.size(), re2::RE2::UNANCHORED, &match, 1)) {
    auto start = static_cast<std::size_t>(match.data() - s.data());
    out.append(s.substr(pos, start - pos));
    out.append(detail::dropControlReference(std::string_view(match.data(), match.size())));
    pos = start + match.size();
  }
  out.append(s.substr(pos));
  return out;
}

}  // namespace

namespace detail {

std::string dropControlReference(std::string_view reference) {
  std::string_view digits = reference.substr(2);
  int base = 10;
  if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  if (!digits.empty() && digits.back() == ';') digits.remove_suffix(1);
  auto value = text::ParseInt(digits, base, 32);
  if (!value) return std::string(reference);
  std::int64_t v = *value;
  if (v == 9 || v == 10) return std::string(reference);
  if (v == 0 || (v >= 1 && v <= 31) || v == 127 || (v >= 128 && v <= 159) || isFormat(v)) {
    return {};
  }
  return std::string(reference);
}

std::string stripControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\x1b') {
      if (std::size_t kept = keptSequence(s.substr(i)); kept > 0) {
        out.append(s.substr(i, kept));
        i += kept;
        continue;
      }
      ++i;
      continue;
    }
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      std::size_t j = i;
      while (j < s.size()) {
        j += text::PrintableRun(s.substr(j));
        if (j == s.size() || (s[j] != '\t' && s[j] != '\n')) break;
        ++j;
      }
      if (j > i) {
        out.append(s.substr(i, j - i));
        i = j;
      } else {
        ++i;  // an unsafe ASCII control, ESC handled above
      }
      continue;
    }
    auto r = text::DecodeRune(s.substr(i));
    if (!(r.r == text::RuneError && r.size == 1) && IsUnsafe(r.r)) {
      i += static_cast<std::size_t>(r.size);
      continue;
    }
    out.append(s.substr(i, static_cast<std::size_t>(r.size)));
    i += static_cast<std::size_t>(r.size);
  }
  return out;
}

std::function<void(std::string_view)> markdownLook;

std::size_t markdownRendererCount() {
  auto& c = cache();
  std::lock_guard lock(c.mu);
  return c.renderers.size();
}

}  // namespace detail

std::string Markdown(std::string_view input, const Display& display) { return Markdown(input, display, display.Ctx); }

std::string Markdown(std::string_view input, const Display& display, const Context& ctx) {
  std::string safe = SafeText(replaceReferences(input));
  int width = display.Width > 0 ? display.Width : 80;
  vn::Result<std::string> rendered;
  {
    auto& c = cache();
    std::lock_guard lock(c.mu);
    auto r = markdownRenderer(width, display.Color);
    if (!r) return safe;
    rendered = (*r)->Render(safe, ctx);
  }
  if (!rendered) return safe;
  std::string out = detail::stripControls(*rendered);
  if (ctx.Done()) return safe;
  if (!display.Links) re2::RE2::GlobalReplace(&out, HyperlinkPattern(), "");
  if (ctx.Done()) return safe;
  std::string tidy;
  tidy.reserve(out.size());
  std::string_view rest = out;
  for (;;) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    auto end = line.find_last_not_of(' ');
    tidy.append(line.substr(0, end == std::string_view::npos ? 0 : end + 1));
    if (nl == std::string_view::npos) break;
    tidy.push_back('\n');
    rest.remove_prefix(nl + 1);
  }
  auto first = tidy.find_first_not_of('\n');
  if (first == std::string::npos) return {};
  auto last = tidy.find_last_not_of('\n');
  return tidy.substr(first, last - first + 1);
}

}  // namespace vn::terminal
