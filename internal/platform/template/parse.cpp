// Lexer and parser. Both follow the grammar users know from Go's templates
// closely, down to which error a malformed template reports.
#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal/platform/template/tree.h"
#include "internal/platform/text/quote.h"
#include "internal/platform/text/text.h"

namespace vn::platform::tmpl::detail {

// Node texts ---------------------------------------------------------------

std::string VariableNode::String() const {
  std::string s;
  for (std::size_t i = 0; i < ident.size(); ++i) {
    if (i > 0) s += '.';
    // The first part keeps its "$", so the parts "$x" and "a" print as "$x.a".
    s += ident[i];
  }
  return s;
}

std::string FieldNode::String() const {
  std::string s;
  for (const auto& id : ident) {
    // The dot goes before each part, including the first, because the stored names have none: "a"
    // and "b" print as ".a.b".
    s += '.';
    s += id;
  }
  return s;
}

std::string ChainNode::String() const {
  // PipeNode::String adds no parentheses of its own, so a nested pipeline gets them here. Without
  // them the field would seem to belong to the last argument of the pipeline.
  std::string s = node->type == NodeType::Pipe ? "(" + node->String() + ")" : node->String();
  for (const auto& f : field) {
    s += '.';
    s += f;
  }
  return s;
}

std::string CommandNode::String() const {
  std::string s;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) s += ' ';
    if (args[i]->type == NodeType::Pipe) s += "(" + args[i]->String() + ")";
    else s += args[i]->String();
  }
  return s;
}

std::string PipeNode::String() const {
  std::string s;
  if (!decl.empty()) {
    for (std::size_t i = 0; i < decl.size(); ++i) {
      if (i > 0) s += ", ";
      s += decl[i]->String();
    }
    s += isAssign ? " = " : " := ";
  }
  for (std::size_t i = 0; i < cmds.size(); ++i) {
    if (i > 0) s += " | ";
    s += cmds[i]->String();
  }
  return s;
}

std::string BranchNode::String() const {
  const char* name = type == NodeType::If ? "if" : type == NodeType::Range ? "range" : "with";
  // fmt reads a doubled brace as one literal brace, so four in a row print "{{". The list text
  // follows the closing braces directly.
  std::string s = fmt::format("{{{{{} {}}}}}{}", name, pipe->String(), list->String());
  // An else-if was parsed as an else list holding a nested if, so it prints in that longer form,
  // with one {{end}} for each of the two.
  if (elseList) s += "{{else}}" + elseList->String();
  return s + "{{end}}";
}

std::string TemplateNode::String() const {
  if (!pipe) return fmt::format("{{{{template {}}}}}", text::Quote(name));
  return fmt::format("{{{{template {} {}}}}}", text::Quote(name), pipe->String());
}

std::string SimpleNode::String() const {
  switch (type) {
    case NodeType::End: return "{{end}}";
    case NodeType::Else: return "{{else}}";
    case NodeType::Break: return "{{break}}";
    default: return "{{continue}}";
  }
}

namespace {

// Lexer ---------------------------------------------------------------------

// clang-format off
enum class ItemType {
  Error, Bool, Char, CharConstant, Comment, Complex, Assign, Declare, EOF_, Field,
  Identifier, LeftDelim, LeftParen, Number, Pipe, RawString, RightDelim, RightParen,
  Space, String, Text, Variable,
  // Order matters: Item::String treats anything after this entry as a keyword and prints it in
  // angle brackets, such as "<end>". Dot is listed after it too, so it prints as "<.>".
  Keyword,  // keywords follow
  Block, Break, Continue, Dot, Define, Else, End, If, Nil, Range, Template, With,
};
// clang-format on

struct Item {
  ItemType typ = ItemType::EOF_;
  // Byte offset of the item's first byte in the template text.
  std::size_t pos = 0;
  // The source text of the item, or the finished message when typ is Error.
  std::string val;
  int line = 1;

  std::string String() const {
    if (typ == ItemType::EOF_) return "EOF";
    if (typ == ItemType::Error) return val;
    if (typ > ItemType::Keyword) return "<" + val + ">";
    if (text::RuneCount(val) > 10) {
      std::size_t i = 0;
      // Steps over ten characters rather than ten bytes, so the cut does not fall inside a
      // multi-byte character. "abcdefghijkl" is shown as "abcdefghij" in quotes, followed by three
      // dots.
      for (int n = 0; n < 10; ++n)
        i += static_cast<std::size_t>(text::DecodeRune(std::string_view(val).substr(i)).size);
      return text::Quote(std::string_view(val).substr(0, i)) + "...";
    }
    return text::Quote(val);
  }
};

bool isSpace(char32_t r) { return r == ' ' || r == '\t' || r == '\r' || r == '\n'; }

bool isLetter(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO: return true;
    default: return false;
  }
}

bool isDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return utf8proc_category(static_cast<utf8proc_int32_t>(r)) == UTF8PROC_CATEGORY_ND;
}

bool isAlphaNumeric(char32_t r) { return r == '_' || isLetter(r) || isDigit(r); }

bool isPrintRune(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  auto c = utf8proc_category(static_cast<utf8proc_int32_t>(r));
  return c != UTF8PROC_CATEGORY_CN && c != UTF8PROC_CATEGORY_CC && c != UTF8PROC_CATEGORY_CF &&
         c != UTF8PROC_CATEGORY_CS && c != UTF8PROC_CATEGORY_CO && c != UTF8PROC_CATEGORY_ZL &&
         c != UTF8PROC_CATEGORY_ZP && (c != UTF8PROC_CATEGORY_ZS || r == ' ');
}

// %#U
std::string runeForm(char32_t r) {
  std::string s = fmt::format("U+{:04X}", static_cast<std::uint32_t>(r));
  if (isPrintRune(r)) {
    s += " '";
    text::AppendRune(s, r);
    s += "'";
  }
  return s;
}

// Lies above the largest Unicode code point, 0x10FFFF, so it cannot be mistaken for a real
// character. It is neither a letter nor a digit, which is what ends the name-scanning loops at the
// end of input.
constexpr char32_t eof = 0xFFFFFFFF;
constexpr std::string_view leftDelim = "{{";
constexpr std::string_view rightDelim = "}}";
constexpr std::string_view leftComment = "/*";
constexpr std::string_view rightComment = "*/";
// The dash together with one space. The space is part of the marker: "{{- 3}}" trims, while
// "{{-3}}" is the number -3.
constexpr std::size_t trimMarkerLen = 2;

bool hasLeftTrimMarker(std::string_view s) {
  return s.size() >= 2 && s[0] == '-' && isSpace(static_cast<unsigned char>(s[1]));
}
bool hasRightTrimMarker(std::string_view s) {
  return s.size() >= 2 && isSpace(static_cast<unsigned char>(s[0])) && s[1] == '-';
}
// substr cuts off at the end of s, so a text shorter than the prefix compares unequal instead of
// reading past its end.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::size_t rightTrimLength(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && isSpace(static_cast<unsigned char>(s[n - 1]))) --n;
  return s.size() - n;
}
std::size_t leftTrimLength(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && isSpace(static_cast<unsigned char>(s[n]))) ++n;
  return n;
}

class Lexer {
 public:
  // The lexer keeps a view of the input, so the text must outlive it; the items own copies of
  // their text. When breakOK or continueOK is false, that word is read as an ordinary identifier.
  Lexer(std::string_view input, bool breakOK, bool continueOK)
      : in_(input), breakOK_(breakOK), continueOK_(continueOK) {}

  // Runs the states until Done and lexes the whole input before the parser starts. The list ends
  // with an EOF item or with one Error item, so a lexical error is reported when the parser gets
  // to it. The items are moved out, so a lexer serves for one run.
  std::vector<Item> Run() {
    St st = St::Text;
    while (st != St::Done) {
      switch (st) {
        case St::Text: st = lexText(); break;
        case St::LeftDelim: st = lexLeftDelim(); break;
        case St::Comment: st = lexComment(); break;
        case St::RightDelim: st = lexRightDelim(); break;
        case St::Inside: st = lexInsideAction(); break;
        case St::Done: break;
      }
    }
    return std::move(items_);
  }

 private:
  enum class St { Text, LeftDelim, Comment, RightDelim, Inside, Done };

  std::string_view in_;
  bool breakOK_, continueOK_;
  // The bytes from start_ up to pos_ are the item being built. thisItem and ignore both close that
  // range by moving start_ up to pos_.
  std::size_t pos_ = 0, start_ = 0;
  int parenDepth_ = 0;
  std::vector<Item> items_;
  // Line counting: lines before lineAt_.
  std::size_t lineAt_ = 0;
  int lineCount_ = 1;

  int lineOf(std::size_t p) {
    if (p < lineAt_) {
      lineAt_ = 0;
      lineCount_ = 1;
    }
    for (; lineAt_ < p; ++lineAt_)
      if (in_[lineAt_] == '\n') ++lineCount_;
    return lineCount_;
  }

  char32_t next() {
    if (pos_ >= in_.size()) {
      // A width of zero makes a backup after end of input do nothing, so callers can back up
      // without testing for eof.
      lastWidth_ = 0;
      return eof;
    }
    auto [r, w] = text::DecodeRune(in_.substr(pos_));
    lastWidth_ = static_cast<std::size_t>(w);
    pos_ += lastWidth_;
    return r;
  }
  std::size_t lastWidth_ = 0;
  // Undoes one next and no more, since only the last width is kept. peek also overwrites that
  // width, so a backup straight after peek would step back too far.
  void backup() { pos_ -= lastWidth_; }
  char32_t peek() {
    char32_t r = next();
    backup();
    return r;
  }
  bool accept(std::string_view valid) {
    char32_t r = next();
    // The ASCII test has to come before the cast to char: U+0130 would otherwise be cut down to
    // 0x30 and be accepted as the digit "0".
    if (r != eof && r < 0x80 && valid.find(static_cast<char>(r)) != std::string_view::npos) return true;
    backup();
    return false;
  }
  void acceptRun(std::string_view valid) {
    while (accept(valid)) {
    }
  }

  Item thisItem(ItemType t) {
    Item i{t, start_, std::string(in_.substr(start_, pos_ - start_)), lineOf(start_)};
    start_ = pos_;
    return i;
  }
  // Returns the Inside state, so it suits items within an action. Text and delimiter items are
  // pushed directly because a different state follows them.
  St emit(ItemType t) {
    items_.push_back(thisItem(t));
    return St::Inside;
  }
  void ignore() { start_ = pos_; }
  // Adds an Error item placed at the start of the current item and ends lexing, so nothing follows
  // it in the list.
  template <class... Args>
  St errorf(fmt::format_string<Args...> f, Args&&... args) {
    items_.push_back(Item{ItemType::Error, start_, fmt::format(f, std::forward<Args>(args)...), lineOf(start_)});
    return St::Done;
  }

  std::pair<bool, bool> atRightDelim() {
    std::string_view rest = in_.substr(pos_);
    // Looks for the marker form first: " -}}" starts with a space and so would not match the plain
    // delimiter test. The first flag tells whether a delimiter is here, the second whether it
    // trims.
    if (hasRightTrimMarker(rest) && startsWith(rest.substr(trimMarkerLen), rightDelim)) return {true, true};
    if (startsWith(rest, rightDelim)) return {true, false};
    return {false, false};
  }

  bool atTerminator() {
    char32_t r = peek();
    if (isSpace(r)) return true;
    switch (r) {
      case eof:
      case '.':
      case ',':
      case '|':
      case ':':
      case ')':
      case '(': return true;
      default: break;
    }
    // A single "}" does not end a word, but the full delimiter does, so ".Name}}" is accepted
    // without a space before the braces.
    return startsWith(in_.substr(pos_), rightDelim);
  }

  St lexText() {
    auto x = in_.substr(pos_).find(leftDelim);
    if (x != std::string_view::npos) {
      // An action that starts right at the current position has no text before it, so no text item
      // is made.
      if (x > 0) {
        pos_ += x;
        std::size_t trimLength = 0;
        std::size_t delimEnd = pos_ + leftDelim.size();
        // Spaces before "{{- " are cut from the end of the pending text. For "a  {{- .x}}"
        // trimLength is 2 and the text item is "a".
        if (hasLeftTrimMarker(in_.substr(delimEnd))) trimLength = rightTrimLength(in_.substr(start_, pos_ - start_));
        pos_ -= trimLength;
        Item i = thisItem(ItemType::Text);
        // The position goes back to the delimiter and ignore drops the trimmed spaces. Otherwise
        // they would become part of the LeftDelim item that is built next.
        pos_ += trimLength;
        ignore();
        if (!i.val.empty()) items_.push_back(std::move(i));
      }
      return St::LeftDelim;
    }
    pos_ = in_.size();
    if (pos_ > start_) items_.push_back(thisItem(ItemType::Text));
    items_.push_back(thisItem(ItemType::EOF_));
    return St::Done;
  }

  St lexLeftDelim() {
    pos_ += leftDelim.size();
    bool trimSpace = hasLeftTrimMarker(in_.substr(pos_));
    std::size_t afterMarker = trimSpace ? trimMarkerLen : 0;
    if (startsWith(in_.substr(pos_ + afterMarker), leftComment)) {
      pos_ += afterMarker;
      ignore();
      return St::Comment;
    }
    // Built before the trim marker is skipped, so its text is just the two braces.
    Item i = thisItem(ItemType::LeftDelim);
    pos_ += afterMarker;
    ignore();
    parenDepth_ = 0;
    items_.push_back(std::move(i));
    return St::Inside;
  }

  St lexComment() {
    pos_ += leftComment.size();
    auto x = in_.substr(pos_).find(rightComment);
    if (x == std::string_view::npos) return errorf("unclosed comment");
    pos_ += x + rightComment.size();
    // The delimiter must come directly after the closing mark, as "}}" or " -}}". Anything between
    // them is an error, so a comment cannot share an action with other code.
    auto [delim, trimSpace] = atRightDelim();
    if (!delim) return errorf("comment ends before closing delimiter");
    if (trimSpace) pos_ += trimMarkerLen;
    pos_ += rightDelim.size();
    if (trimSpace) pos_ += leftTrimLength(in_.substr(pos_));
    ignore();
    return St::Text;
  }

  St lexRightDelim() {
    auto [delim, trimSpace] = atRightDelim();
    (void)delim;
    if (trimSpace) {
      pos_ += trimMarkerLen;
      // Drops the space and dash so that the item's text is "}}" alone. The item is then built
      // before the following spaces are skipped, for the same reason.
      ignore();
    }
    pos_ += rightDelim.size();
    Item i = thisItem(ItemType::RightDelim);
    if (trimSpace) {
      pos_ += leftTrimLength(in_.substr(pos_));
      ignore();
    }
    items_.push_back(std::move(i));
    return St::Text;
  }

  St lexInsideAction() {
    // Must come before the space and number checks: in " -}}" they would take the space as a
    // separator and the dash as the start of a number.
    auto [delim, trim] = atRightDelim();
    (void)trim;
    if (delim) {
      if (parenDepth_ == 0) return St::RightDelim;
      return errorf("unclosed left paren");
    }
    char32_t r = next();
    if (r == eof) return errorf("unclosed action");
    if (isSpace(r)) {
      backup();
      return lexSpace();
    }
    switch (r) {
      case '=': return emit(ItemType::Assign);
      case ':':
        if (next() != '=') return errorf("expected :=");
        return emit(ItemType::Declare);
      case '|': return emit(ItemType::Pipe);
      case '"': return lexQuote();
      case '`': return lexRawQuote();
      case '$': return lexVariable();
      case '\'': return lexChar();
      case '(': ++parenDepth_; return emit(ItemType::LeftParen);
      case ')':
        --parenDepth_;
        if (parenDepth_ < 0) return errorf("unexpected right paren");
        return emit(ItemType::RightParen);
      default: break;
    }
    if (r == '.') {
      if (pos_ < in_.size()) {
        // A dot followed by a digit starts a number such as ".5"; followed by something else it is
        // a field or the bare dot.
        char c = in_[pos_];
        if (c < '0' || c > '9') return lexFieldOrVariable(ItemType::Field);
      }
      backup();
      return lexNumber();
    }
    // A sign is read as part of a number, as there are no arithmetic operators here. "-x"
    // therefore fails in lexNumber as bad number syntax.
    if (r == '+' || r == '-' || (r >= '0' && r <= '9')) {
      backup();
      return lexNumber();
    }
    if (isAlphaNumeric(r)) {
      backup();
      return lexIdentifier();
    }
    // Lets through other ASCII characters as Char items, notably the comma between range
    // variables. The parser rejects the ones it has no use for.
    if (r < 0x80 && isPrintRune(r)) return emit(ItemType::Char);
    return errorf("unrecognized character in action: {}", runeForm(r));
  }

  St lexSpace() {
    int numSpaces = 0;
    while (isSpace(peek())) {
      next();
      ++numSpaces;
    }
    // Called with a space ahead, so at least one has been consumed and pos_ - 1 is valid. The view
    // starts at the last space, which may be the first half of a right trim marker.
    std::string_view before = in_.substr(pos_ - 1);
    if (hasRightTrimMarker(before) && startsWith(before.substr(trimMarkerLen), rightDelim)) {
      --pos_;                                 // before the space
      // With one space, pos_ is back at start_ and the next round sees the delimiter. With three
      // spaces before "-}}", the first two become a Space item and the third is left for the
      // marker.
      if (numSpaces == 1) return St::Inside;  // the space belongs to " -}}"
    }
    return emit(ItemType::Space);
  }

  St lexIdentifier() {
    for (;;) {
      char32_t r = next();
      if (isAlphaNumeric(r)) continue;
      backup();
      std::string_view word = in_.substr(start_, pos_ - start_);
      // The word must be followed by a terminator, so "a+b" reports the "+" as a bad character
      // instead of splitting into several items.
      if (!atTerminator()) return errorf("bad character {}", runeForm(r));
      // clang-format off
      static const std::pair<std::string_view, ItemType> keys[] = {
          {"block", ItemType::Block}, {"break", ItemType::Break}, {"continue", ItemType::Continue},
          {"define", ItemType::Define}, {"else", ItemType::Else}, {"end", ItemType::End},
          {"if", ItemType::If}, {"range", ItemType::Range}, {"nil", ItemType::Nil},
          {"template", ItemType::Template}, {"with", ItemType::With},
      };
      // clang-format on
      for (const auto& [k, t] : keys) {
        if (word == k) {
          if ((t == ItemType::Break && !breakOK_) || (t == ItemType::Continue && !continueOK_))
            return emit(ItemType::Identifier);
          return emit(t);
        }
      }
      if (word == "true" || word == "false") return emit(ItemType::Bool);
      return emit(ItemType::Identifier);
    }
  }

  St lexVariable() {
    // A "$" on its own is a complete variable name; otherwise the name is read up to the first
    // character that is not a letter, digit or underscore.
    if (atTerminator()) return emit(ItemType::Variable);
    return lexFieldOrVariable(ItemType::Variable);
  }

  St lexFieldOrVariable(ItemType typ) {
    if (atTerminator()) return emit(typ == ItemType::Variable ? ItemType::Variable : ItemType::Dot);
    char32_t r;
    // A dot ends the name, so ".a.b" comes out as two Field items, ".a" and ".b". The parser's
    // operand joins them again.
    for (;;) {
      r = next();
      if (!isAlphaNumeric(r)) {
        backup();
        break;
      }
    }
    if (!atTerminator()) return errorf("bad character {}", runeForm(r));
    return emit(typ);
  }

  St lexChar() {
    for (;;) {
      char32_t r = next();
      if (r == '\\') {
        r = next();
        // Skips the escaped character, so the quote in '\'' does not end the constant. A backslash
        // before a newline or the end of input falls through to the error. Whether the constant is
        // well formed is checked later, in newNumber.
        if (r != eof && r != '\n') continue;
      }
      if (r == eof || r == '\n') return errorf("unterminated character constant");
      if (r == '\'') break;
    }
    return emit(ItemType::CharConstant);
  }

  bool scanNumber() {
    // Takes in the rough shape of a number without checking its value: "0x" with no digits gets
    // through here and is left for newNumber to judge.
    accept("+-");
    std::string_view digits = "0123456789_";
    if (accept("0")) {
      if (accept("xX")) digits = "0123456789abcdefABCDEF_";
      else if (accept("oO")) digits = "01234567_";
      else if (accept("bB")) digits = "01_";
    }
    acceptRun(digits);
    if (accept(".")) acceptRun(digits);
    // The length of the digit set tells the base: 11 characters means decimal, 23 means
    // hexadecimal. In hexadecimal "e" is itself a digit, so the exponent there uses "p". Changing
    // either set means changing these numbers.
    if (digits.size() == 11 && accept("eE")) {
      accept("+-");
      acceptRun("0123456789_");
    }
    if (digits.size() == 23 && accept("pP")) {
      accept("+-");
      acceptRun("0123456789_");
    }
    accept("i");
    if (isAlphaNumeric(peek())) {
      // Takes the offending character in so that the message shows it: "3k" is reported as "3k",
      // not "3".
      next();
      return false;
    }
    return true;
  }

  St lexNumber() {
    if (!scanNumber()) return errorf("bad number syntax: {}", text::Quote(in_.substr(start_, pos_ - start_)));
    char32_t sign = peek();
    if (sign == '+' || sign == '-') {
      // A sign straight after a number can only be the second half of a complex constant, which
      // must end in "i". "1+2i" is accepted as an item and "1+2" is bad syntax.
      if (!scanNumber() || in_[pos_ - 1] != 'i')
        return errorf("bad number syntax: {}", text::Quote(in_.substr(start_, pos_ - start_)));
      return emit(ItemType::Complex);
    }
    return emit(ItemType::Number);
  }

  St lexQuote() {
    for (;;) {
      char32_t r = next();
      if (r == '\\') {
        r = next();
        if (r != eof && r != '\n') continue;
      }
      if (r == eof || r == '\n') return errorf("unterminated quoted string");
      if (r == '"') break;
    }
    return emit(ItemType::String);
  }

  St lexRawQuote() {
    for (;;) {
      char32_t r = next();
      // Raw strings have no escapes and may span lines, so the end of input is the only way to
      // leave one unterminated.
      if (r == eof) return errorf("unterminated raw quoted string");
      if (r == '`') break;
    }
    return emit(ItemType::RawString);
  }
};

// Leaves out untouched when the text is not a valid quoted string; the callers turn false into a
// parse error.
bool unquote(std::string_view s, std::string& out) {
  auto u = text::Unquote(s);
  if (!u) return false;
  out = std::move(*u);
  return true;
}

// Parser --------------------------------------------------------------------

struct ParseFailure {
  // The full text with template name and line, put together in Parser::errorf and turned into an
  // Error by ParseInto.
  std::string message;
};

class Parser {
 public:
  // Holds a reference to the Common object, which must outlive the parser and receives the nodes
  // and the finished trees.
  Parser(Common& c, std::vector<Item> items) : c_(c), items_(std::move(items)) {}

  void ParseAll() {
    TreeState top;
    top.name = c_.parseName;
    cur_ = &top;
    // "$" is declared from the start in the main template, and likewise in each definition and
    // block.
    top.vars = {"$"};
    top.root = newNode<ListNode>(peek().pos);
    while (peek().typ != ItemType::EOF_) {
      if (peek().typ == ItemType::LeftDelim) {
        Item delim = next();
        // A define is recognised just here, at the top level of the text; inside another action it
        // ends up as an unexpected token.
        if (nextNonSpace().typ == ItemType::Define) {
          TreeState def;
          // A placeholder until parseDefinition has read the quoted name.
          def.name = "definition";
          def.vars = {"$"};
          TreeState* saved = cur_;
          cur_ = &def;
          parseDefinition();
          cur_ = saved;
          continue;
        }
        // It was not a define, so the delimiter goes back in front of the token after it, which is
        // still in token_[0]. Spaces between the two are lost, which does no harm at the start of
        // an action.
        backup2(delim);
      }
      Node* n = textOrAction();
      // itemList consumes the end or else that belongs to a control, so one that shows up here has
      // no opening action.
      if (n->type == NodeType::End || n->type == NodeType::Else) errorf("unexpected {}", n->String());
      top.root->nodes.push_back(n);
    }
    // The main tree is stored last, after the definitions and blocks found in its text.
    add(top);
  }

 private:
  struct TreeState {
    std::string name;
    ListNode* root = nullptr;
    // Names in scope, innermost last. Declarations push and parseControl cuts the list back when
    // its action ends.
    std::vector<std::string> vars;
    // Number of range bodies around the current position. A definition or block has a state of its
    // own starting at zero, so a break inside a block is rejected even when a range surrounds the
    // block.
    int rangeDepth = 0;
  };

  Common& c_;
  std::vector<Item> items_;
  std::size_t at_ = 0;
  // Pushed-back tokens, used as a stack: token_[peekCount_ - 1] is the next to be returned.
  // token_[0] holds the token lexed last, whose line errorf reports.
  Item token_[3];
  int peekCount_ = 0;
  TreeState* cur_ = nullptr;
  int actionLine_ = 0;  // line of the action being parsed, for lexing errors
  // Parsing recurses once per parenthesis or nested action; the bound keeps a
  // hostile template from exhausting the stack.
  static constexpr int maxStackDepth = 200;
  int stackDepth_ = 0;

  template <class T, class... Args>
  T* newNode(Args&&... args) {
    auto n = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = n.get();
    // The arena owns the node and the raw pointer stays good as long as the arena keeps it. Nodes
    // replaced during parsing are not freed one by one.
    c_.arena.push_back(std::move(n));
    return raw;
  }

  Item lexNext() {
    if (at_ < items_.size()) return items_[at_++];
    // Past the end of the list an EOF item is made up as often as needed, on the line of the last
    // real item. This covers lists that end in an Error item.
    Item e;
    e.typ = ItemType::EOF_;
    e.pos = c_.text.size();
    e.line = items_.empty() ? 1 : items_.back().line;
    return e;
  }

  Item next() {
    if (peekCount_ > 0) --peekCount_;
    else token_[0] = lexNext();
    return token_[peekCount_];
  }
  // Makes the token just returned available again; it is still in its slot, so raising the count
  // is enough.
  void backup() { ++peekCount_; }
  // Puts t1 in front of the token that is still in token_[0], so the next two reads give t1 and
  // then that token.
  void backup2(Item t1) {
    token_[1] = std::move(t1);
    peekCount_ = 2;
  }
  // The tokens come back in the order t2, t1, token_[0]; the argument order is the reading order.
  void backup3(Item t2, Item t1) {
    token_[1] = std::move(t1);
    token_[2] = std::move(t2);
    peekCount_ = 3;
  }
  Item peek() {
    if (peekCount_ > 0) return token_[peekCount_ - 1];
    peekCount_ = 1;
    token_[0] = lexNext();
    return token_[0];
  }
  Item nextNonSpace() {
    Item t;
    do t = next();
    while (t.typ == ItemType::Space);
    return t;
  }
  Item peekNonSpace() {
    // Only the token found is put back. The spaces skipped on the way are gone, so code that cares
    // about a space has to call peek first.
    Item t = nextNonSpace();
    backup();
    return t;
  }

  // Throws, so nothing after a call runs. The parser's state is not unwound, which is fine because
  // ParseInto ends the parse there. The line comes from the token lexed last, which may lie after
  // the one complained about.
  template <class... Args>
  [[noreturn]] void errorf(fmt::format_string<Args...> f, Args&&... args) {
    throw ParseFailure{
        fmt::format("template: {}:{}: {}", c_.parseName, token_[0].line, fmt::format(f, std::forward<Args>(args)...))};
  }
  [[noreturn]] void unexpected(const Item& token, std::string_view context) {
    if (token.typ == ItemType::Error) {
      // A lexing error inside an action that began on an earlier line names
      // where the action started.
      std::string extra;
      if (actionLine_ != 0 && actionLine_ != token.line) {
        extra = fmt::format(" in action started at {}:{}", c_.parseName, actionLine_);
        // Avoids saying "action" twice: "unclosed action" plus the shortened text reads "unclosed
        // action started at page:3" for a template named page.
        if (token.val.ends_with(" action")) extra = extra.substr(std::string_view(" in action").size());
      }
      errorf("{}{}", token.val, extra);
    }
    errorf("unexpected {} in {}", token.String(), context);
  }
  Item expect(ItemType t, std::string_view context) {
    Item token = nextNonSpace();
    if (token.typ != t) unexpected(token, context);
    return token;
  }

  bool hasFunction(std::string_view name) const {
    // Caller-supplied functions and built-ins count alike. The check happens while parsing, so
    // functions must be registered before a template that uses them is parsed.
    return c_.funcs.find(name) != c_.funcs.end() || Builtins().find(name) != Builtins().end();
  }

  static bool isEmptyTree(const Node* n) {
    if (!n) return true;
    switch (n->type) {
      case NodeType::Comment: return true;
      case NodeType::List:
        // A list is empty when its members are, so spaces and comments around definitions do not
        // count as content. An action does count, even if it would print nothing.
        for (auto* m : static_cast<const ListNode*>(n)->nodes)
          if (!isEmptyTree(m)) return false;
        return true;
      case NodeType::Text: return text::TrimSpace(static_cast<const TextNode*>(n)->text).empty();
      default: return false;
    }
  }

  void add(TreeState& t) {
    auto it = c_.trees.find(t.name);
    // A tree without content gives way to a later one of the same name. If the new tree is the
    // empty one, the existing tree stays without an error; two trees with content are a conflict.
    if (it == c_.trees.end() || isEmptyTree(it->second.root)) {
      c_.trees[t.name] = Tree{t.name, t.root};
      return;
    }
    if (!isEmptyTree(t.root)) errorf("template: multiple definition of template {}", text::Quote(t.name));
  }

  void parseDefinition() {
    constexpr std::string_view context = "define clause";
    Item name = nextNonSpace();
    if (name.typ != ItemType::String && name.typ != ItemType::RawString) unexpected(name, context);
    std::string s;
    if (!unquote(name.val, s)) errorf("invalid syntax");
    // cur_ is the fresh state that ParseAll set up, so this replaces the placeholder name before
    // the body is read.
    cur_->name = s;
    expect(ItemType::RightDelim, context);
    auto [list, end] = itemList();
    cur_->root = list;
    if (end->type != NodeType::End) errorf("unexpected {} in {}", end->String(), context);
    add(*cur_);
  }

  std::pair<ListNode*, Node*> itemList() {
    auto* list = newNode<ListNode>(peekNonSpace().pos);
    while (peekNonSpace().typ != ItemType::EOF_) {
      Node* n = textOrAction();
      // Hands the closing node back beside the list because callers differ: a definition accepts
      // just end, while a control also accepts else.
      if (n->type == NodeType::End || n->type == NodeType::Else) return {list, n};
      list->nodes.push_back(n);
    }
    errorf("unexpected EOF");
  }

  Node* textOrAction() {
    Item token = nextNonSpace();
    switch (token.typ) {
      case ItemType::Text: return newNode<TextNode>(token.pos, token.val);
      case ItemType::LeftDelim: {
        // action() reads a control up to its {{end}}, so nested actions overwrite the line.
        // Restoring it makes a later error name the outer action again.
        int saved = actionLine_;
        actionLine_ = token.line;
        Node* n = action();
        actionLine_ = saved;
        return n;
      }
      case ItemType::Comment: return newNode<CommentNode>(token.pos, token.val);
      default: unexpected(token, "input");
    }
  }

  Node* action() {
    Item token = nextNonSpace();
    switch (token.typ) {
      case ItemType::Block: return blockControl();
      case ItemType::Break: return breakControl(token.pos, "break");
      case ItemType::Continue: return breakControl(token.pos, "continue");
      case ItemType::Else: return elseControl();
      // The word and its closing delimiter are consumed together, so "{{end x}}" is an error.
      case ItemType::End: return newNode<SimpleNode>(NodeType::End, expect(ItemType::RightDelim, "end").pos);
      case ItemType::If: return ifControl();
      case ItemType::Range: return rangeControl();
      case ItemType::Template: return templateControl();
      case ItemType::With: return withControl();
      default: break;
    }
    // Not a keyword, so the token is the start of a pipeline and goes back for pipeline() to read.
    backup();
    Item t = peek();
    return newNode<ActionNode>(t.pos, pipeline("command", ItemType::RightDelim));
  }

  Node* breakControl(std::size_t pos, std::string_view word) {
    std::string ctx = fmt::format("{{{{{}}}}}", word);
    Item token = nextNonSpace();
    if (token.typ != ItemType::RightDelim) unexpected(token, ctx);
    // The count covers enclosing range bodies, not the else part of a range, so a break there
    // needs another range around it.
    if (cur_->rangeDepth == 0) errorf("{} outside {{{{range}}}}", ctx);
    return newNode<SimpleNode>(word == "break" ? NodeType::Break : NodeType::Continue, pos);
  }

  PipeNode* pipeline(std::string_view context, ItemType end) {
    Item token = peekNonSpace();
    auto* pipe = newNode<PipeNode>(token.pos);
  decls:
    if (Item v = peekNonSpace(); v.typ == ItemType::Variable) {
      next();
      // peekNonSpace drops the space after the variable, so it is saved first. It is what
      // separates "$x .a", two arguments, from "$x.a", a field of the variable.
      Item tokenAfterVariable = peek();
      Item nx = peekNonSpace();
      if (nx.typ == ItemType::Assign || nx.typ == ItemType::Declare) {
        pipe->isAssign = nx.typ == ItemType::Assign;
        nextNonSpace();
        pipe->decl.push_back(newNode<VariableNode>(v.pos, std::vector<std::string>{v.val}));
        cur_->vars.push_back(v.val);
      } else if (nx.typ == ItemType::Char && nx.val == ",") {
        nextNonSpace();
        pipe->decl.push_back(newNode<VariableNode>(v.pos, std::vector<std::string>{v.val}));
        cur_->vars.push_back(v.val);
        // For "$i, $v := .Items" the comma leads back to decls for the second variable. A second
        // comma, or a comma outside range, gives the "too many declarations" error.
        if (context == "range" && pipe->decl.size() < 2) {
          auto t = peekNonSpace().typ;
          if (t == ItemType::Variable || t == ItemType::RightDelim || t == ItemType::RightParen) goto decls;
          errorf("range can only initialize variables");
        }
        errorf("too many declarations in {}", context);
      } else if (tokenAfterVariable.typ == ItemType::Space) {
        // Not a declaration, so the variable, the space and the token after it all go back.
        // Without the space, operand() would attach a following field to the variable.
        backup3(v, tokenAfterVariable);
      } else {
        backup2(v);
      }
    }
    for (;;) {
      Item t = nextNonSpace();
      // The closing token depends on the caller: the right delimiter for an action, a right
      // parenthesis for a nested pipeline. The other one falls through to the unexpected-token
      // error.
      if (t.typ == end) {
        checkPipeline(pipe, context);
        return pipe;
      }
      switch (t.typ) {
        case ItemType::Bool:
        case ItemType::CharConstant:
        case ItemType::Complex:
        case ItemType::Dot:
        case ItemType::Field:
        case ItemType::Identifier:
        case ItemType::Number:
        case ItemType::Nil:
        case ItemType::RawString:
        case ItemType::String:
        case ItemType::Variable:
        case ItemType::LeftParen:
          // command() starts from its own first token, so the one used to choose the case is put
          // back. It consumes the "|" after itself, which lets this loop go straight on to the
          // next stage.
          backup();
          pipe->cmds.push_back(command());
          break;
        default: unexpected(t, context);
      }
    }
  }

  void checkPipeline(PipeNode* pipe, std::string_view context) {
    if (pipe->cmds.empty()) errorf("missing value for {}", context);
    // The first stage may be a constant, but later ones receive a value and must be able to take
    // it: "1 | 2" fails at stage 2. args[0] exists because command() refuses an empty command.
    for (std::size_t i = 1; i < pipe->cmds.size(); ++i) {
      switch (pipe->cmds[i]->args[0]->type) {
        case NodeType::Bool:
        case NodeType::Dot:
        case NodeType::Nil:
        case NodeType::Number:
        case NodeType::String: errorf("non executable command in pipeline stage {}", i + 1);
        default: break;
      }
    }
  }

  // What if, range and with have in common; elseList is null when there is no else part.
  struct Control {
    std::size_t pos;
    PipeNode* pipe;
    ListNode* list;
    ListNode* elseList;
  };

  Control parseControl(std::string_view context) {
    // Nested actions recurse like nested parentheses and share their bound.
    if (stackDepth_ >= maxStackDepth) errorf("max expression depth exceeded");
    ++stackDepth_;
    // Variables declared in the pipeline stay visible in the body and in the else part, and are
    // dropped together with the body's own at the end.
    std::size_t mark = cur_->vars.size();
    PipeNode* pipe = pipeline(context, ItemType::RightDelim);
    // Raised after the pipeline and lowered before any else part, so break and continue are
    // accepted in the body alone.
    if (context == "range") ++cur_->rangeDepth;
    auto [list, nx] = itemList();
    if (context == "range") --cur_->rangeDepth;
    ListNode* elseList = nullptr;
    if (nx->type == NodeType::Else) {
      if (context == "if" && peek().typ == ItemType::If) {
        next();
        elseList = newNode<ListNode>(nx->pos);
        // The nested ifControl reads up to the {{end}} that closes the whole chain, so no further
        // end is expected here. "{{if a}}x{{else if b}}y{{end}}" becomes an if whose else list
        // holds one if node.
        elseList->nodes.push_back(ifControl());
      } else if (context == "with" && peek().typ == ItemType::With) {
        next();
        elseList = newNode<ListNode>(nx->pos);
        elseList->nodes.push_back(withControl());
      } else {
        // A plain else. A mixed form such as "{{if a}}{{else with b}}" also lands here, and
        // itemList rejects the leftover "with".
        auto [l2, n2] = itemList();
        elseList = l2;
        if (n2->type != NodeType::End) errorf("expected end; found {}", n2->String());
      }
    }
    cur_->vars.resize(mark);
    --stackDepth_;
    return {pipe->pos, pipe, list, elseList};
  }

  Node* ifControl() {
    auto c = parseControl("if");
    return newNode<BranchNode>(NodeType::If, c.pos, c.pipe, c.list, c.elseList);
  }
  Node* rangeControl() {
    auto c = parseControl("range");
    return newNode<BranchNode>(NodeType::Range, c.pos, c.pipe, c.list, c.elseList);
  }
  Node* withControl() {
    auto c = parseControl("with");
    return newNode<BranchNode>(NodeType::With, c.pos, c.pipe, c.list, c.elseList);
  }

  Node* elseControl() {
    Item p = peekNonSpace();
    // Leaves the if or with unread so that parseControl can see it and start the nested control; a
    // plain else consumes its closing delimiter instead.
    if (p.typ == ItemType::If || p.typ == ItemType::With) return newNode<SimpleNode>(NodeType::Else, p.pos);
    Item token = expect(ItemType::RightDelim, "else");
    return newNode<SimpleNode>(NodeType::Else, token.pos);
  }

  std::string parseTemplateName(const Item& token, std::string_view context) {
    if (token.typ != ItemType::String && token.typ != ItemType::RawString) unexpected(token, context);
    std::string s;
    if (!unquote(token.val, s)) errorf("invalid syntax");
    return s;
  }

  Node* blockControl() {
    constexpr std::string_view context = "block clause";
    Item token = nextNonSpace();
    std::string name = parseTemplateName(token, context);
    // Read while cur_ is still the outer state, so the argument may use the surrounding variables.
    // The body parsed below starts with "$" alone.
    PipeNode* pipe = pipeline(context, ItemType::RightDelim);
    TreeState block;
    block.name = name;
    block.vars = {"$"};
    TreeState* saved = cur_;
    cur_ = &block;
    auto [list, end] = itemList();
    block.root = list;
    if (end->type != NodeType::End) errorf("unexpected {} in {}", end->String(), context);
    add(block);
    cur_ = saved;
    // A block is a definition plus a call: its body is stored as a tree of its own, and the
    // surrounding list gets a template node that names it.
    return newNode<TemplateNode>(token.pos, name, pipe);
  }

  Node* templateControl() {
    constexpr std::string_view context = "template clause";
    Item token = nextNonSpace();
    std::string name = parseTemplateName(token, context);
    // Stays null when the name is followed directly by the closing delimiter, meaning the template
    // is called without an argument.
    PipeNode* pipe = nullptr;
    if (nextNonSpace().typ != ItemType::RightDelim) {
      backup();
      pipe = pipeline(context, ItemType::RightDelim);
    }
    return newNode<TemplateNode>(token.pos, name, pipe);
  }

  CommandNode* command() {
    auto* cmd = newNode<CommandNode>(peekNonSpace().pos);
    for (;;) {
      peekNonSpace();
      if (Node* operand = this->operand()) cmd->args.push_back(operand);
      // Uses next, not nextNonSpace, because a space is what separates arguments. Two strings
      // written with nothing between them are therefore an unexpected token.
      Item token = next();
      if (token.typ == ItemType::Space) continue;
      // The closing token is put back for pipeline() to check against the one it expects. A "|"
      // stays consumed and just ends this command.
      if (token.typ == ItemType::RightDelim || token.typ == ItemType::RightParen) backup();
      else if (token.typ != ItemType::Pipe) unexpected(token, "operand");
      break;
    }
    if (cmd->args.empty()) errorf("empty command");
    return cmd;
  }

  static std::vector<std::string> splitFields(std::string_view s) {
    // ".a.b" or "$x.a" into its parts; a leading "." is dropped.
    std::vector<std::string> out;
    if (!s.empty() && s[0] == '.') s.remove_prefix(1);
    for (;;) {
      auto d = s.find('.');
      out.emplace_back(s.substr(0, d));
      if (d == std::string_view::npos) break;
      s.remove_prefix(d + 1);
    }
    return out;
  }

  Node* operand() {
    Node* node = term();
    if (!node) return nullptr;
    // Uses peek so that only a field written directly after the term is attached; after a space it
    // is the next argument.
    if (peek().typ == ItemType::Field) {
      auto* chain = newNode<ChainNode>(peek().pos, node);
      while (peek().typ == ItemType::Field) chain->field.push_back(next().val.substr(1));
      switch (node->type) {
        case NodeType::Field: {
          auto* f = static_cast<FieldNode*>(node);
          // Field and variable chains are flattened into one node: ".a" followed by ".b" gives a
          // FieldNode with the parts "a" and "b", and the ChainNode is left unused in the arena.
          std::vector<std::string> ids = f->ident;
          ids.insert(ids.end(), chain->field.begin(), chain->field.end());
          return newNode<FieldNode>(chain->pos, std::move(ids));
        }
        case NodeType::Variable: {
          auto* v = static_cast<VariableNode*>(node);
          std::vector<std::string> ids = v->ident;
          ids.insert(ids.end(), chain->field.begin(), chain->field.end());
          return newNode<VariableNode>(chain->pos, std::move(ids));
        }
        case NodeType::Bool:
        case NodeType::String:
        case NodeType::Number:
        case NodeType::Nil:
        case NodeType::Dot: errorf("unexpected . after term {}", text::Quote(node->String()));
        // Parenthesised pipelines and function names keep the ChainNode, as in (index .m
        // "k").Name, where the field applies to the result.
        default: return chain;
      }
    }
    return node;
  }

  Node* term() {
    Item token = nextNonSpace();
    switch (token.typ) {
      case ItemType::Identifier:
        if (!hasFunction(token.val)) errorf("function {} not defined", text::Quote(token.val));
        return newNode<IdentifierNode>(token.pos, token.val);
      case ItemType::Dot: return newNode<DotNode>(token.pos);
      case ItemType::Nil: return newNode<NilNode>(token.pos);
      case ItemType::Variable: return useVar(token.pos, token.val);
      case ItemType::Field: return newNode<FieldNode>(token.pos, splitFields(token.val));
      case ItemType::Bool: return newNode<BoolNode>(token.pos, token.val == "true");
      case ItemType::CharConstant:
      case ItemType::Complex:
      case ItemType::Number: return newNumber(token);
      case ItemType::LeftParen: {
        if (stackDepth_ >= maxStackDepth) errorf("max expression depth exceeded");
        ++stackDepth_;
        PipeNode* pipe = pipeline("parenthesized pipeline", ItemType::RightParen);
        --stackDepth_;
        return pipe;
      }
      case ItemType::String:
      case ItemType::RawString: {
        std::string s;
        if (!unquote(token.val, s)) errorf("invalid syntax");
        // Keeps both the quoted source text and the decoded string.
        return newNode<StringNode>(token.pos, token.val, s);
      }
      default: break;
    }
    // Not the start of a term, so the token goes back and null tells operand() and command() that
    // no argument is here, for example after a trailing space.
    backup();
    return nullptr;
  }

  Node* useVar(std::size_t pos, const std::string& name) {
    auto ids = splitFields(name);  // "$x.a" -> "$x", "a"
    auto* v = newNode<VariableNode>(pos, ids);
    // Only the name before the first dot has to be declared; the fields after it are not checked
    // while parsing.
    if (std::find(cur_->vars.begin(), cur_->vars.end(), ids[0]) == cur_->vars.end())
      errorf("undefined variable {}", text::Quote(ids[0]));
    return v;
  }

  // Fills in each numeric form the constant can take without loss of range, so one node may be
  // integer, unsigned and float at once: 5 is all three, -5 is not unsigned and 1.5 is float
  // alone.
  Node* newNumber(const Item& token) {
    auto* n = newNode<NumberNode>(token.pos, token.val);
    const std::string& t = token.val;
    if (token.typ == ItemType::CharConstant) {
      std::string_view s = std::string_view(t).substr(1);
      char32_t r;
      bool mb;
      if (!text::UnquoteChar(s, '\'', r, mb)) errorf("invalid syntax");
      // After one character has been decoded, just the closing quote may be left. 'ab' leaves b'
      // and is malformed.
      if (s != "'") errorf("malformed character constant: {}", t);
      // A character constant is its code point in all three forms: 'A' is 65.
      n->i = r;
      n->isInt = true;
      n->u = r;
      n->isUint = true;
      n->f = r;
      n->isFloat = true;
      return n;
    }
    if (token.typ == ItemType::Complex || (!t.empty() && t.back() == 'i'))
      errorf("complex numbers are not supported: {}", text::Quote(t));
    if (auto u = text::ParseUint(t, 0, 64)) {
      n->isUint = true;
      n->u = *u;
    }
    if (auto i = text::ParseInt(t, 0, 64)) {
      n->isInt = true;
      n->i = *i;
      if (*i == 0) {
        // Zero has no sign, so an integer zero counts as unsigned even in a spelling such as "-0".
        n->isUint = true;
        n->u = 0;
      }
    }
    if (n->isInt) {
      n->isFloat = true;
      n->f = static_cast<double>(n->i);
    } else if (n->isUint) {
      // Reached for values above the signed range, such as 9223372036854775808, which is 2 to the
      // power 63.
      n->isFloat = true;
      n->f = static_cast<double>(n->u);
    } else if (auto f = text::ParseFloat(t)) {
      // Digits without a point or exponent that fit neither 64-bit type would silently lose
      // precision as a double, so 18446744073709551616 is an error. Written as 1e20, a large value
      // is accepted as a float.
      if (t.find_first_of(".eEpP") == std::string::npos) errorf("integer overflow: {}", text::Quote(t));
      n->isFloat = true;
      n->f = *f;
      // Range first: converting a double outside the integer's range is undefined.
      const bool whole = std::trunc(*f) == *f;
      // The upper bounds are exclusive because 2 to the power 63, and 64 below, are one past the
      // largest value. 1e3 becomes the integer 1000, while 1e19 fits just the unsigned form.
      if (whole && *f >= -0x1p63 && *f < 0x1p63) {
        n->isInt = true;
        n->i = static_cast<std::int64_t>(*f);
      }
      if (whole && *f >= 0 && *f < 0x1p64) {
        n->isUint = true;
        n->u = static_cast<std::uint64_t>(*f);
      }
    }
    if (!n->isInt && !n->isUint && !n->isFloat) errorf("illegal number syntax: {}", text::Quote(t));
    return n;
  }
};

}  // namespace

Error ParseInto(Common& c) {
  // A caller that registers a function named break or continue gets that function, and the word
  // stops being a keyword in this template.
  bool breakOK = c.funcs.find("break") == c.funcs.end();
  bool continueOK = c.funcs.find("continue") == c.funcs.end();
  Lexer lx(c.text, breakOK, continueOK);
  // Run finishes lexing here, before the try block; lexical errors sit in the item list and so
  // raise nothing at this point.
  Parser p(c, lx.Run());
  try {
    p.ParseAll();
  } catch (const ParseFailure& f) {
    // Definitions and blocks finished before the failure have already been added to c.trees, so a
    // failed parse may leave some trees behind. Exceptions of other types pass through.
    return errors::New(f.message);
  }
  return {};
}

}  // namespace vn::platform::tmpl::detail
