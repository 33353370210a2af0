// Parse trees of the template engine; internal to the package.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/platform/template/template.h"

namespace vn::platform::tmpl::detail {

// clang-format off
enum class NodeType {
  Text, Action, Bool, Chain, Command, Dot, Field, Identifier, If, List, Nil, Number,
  Pipe, Range, String, Template, Variable, With, Comment, Break, Continue, End, Else,
};
// clang-format on

struct Node {
  // Set once by the constructor and used to tell what a Node pointer refers to. BranchNode and
  // SimpleNode take it from their creator because one struct serves several kinds.
  NodeType type;
  std::size_t pos = 0;  // byte offset in the template text
  explicit Node(NodeType t, std::size_t p) : type(t), pos(p) {}
  // Virtual because the arena deletes nodes through pointers to Node; the strings and vectors of
  // derived nodes would not be released otherwise.
  virtual ~Node() = default;
  // The node written back as template text, for error messages.
  virtual std::string String() const = 0;
};

struct ListNode;
struct PipeNode;

struct TextNode : Node {
  std::string text;
  TextNode(std::size_t p, std::string t) : Node(NodeType::Text, p), text(std::move(t)) {}
  std::string String() const override { return text; }
};

struct CommentNode : Node {
  // String adds only the braces, so the comment marks have to be part of this text for the result
  // to read as a comment again.
  std::string text;
  CommentNode(std::size_t p, std::string t) : Node(NodeType::Comment, p), text(std::move(t)) {}
  std::string String() const override { return "{{" + text + "}}"; }
};

struct IdentifierNode : Node {
  std::string ident;
  IdentifierNode(std::size_t p, std::string i) : Node(NodeType::Identifier, p), ident(std::move(i)) {}
  std::string String() const override { return ident; }
};

struct VariableNode : Node {
  std::vector<std::string> ident;  // "$x", then field names
  VariableNode(std::size_t p, std::vector<std::string> i) : Node(NodeType::Variable, p), ident(std::move(i)) {}
  std::string String() const override;
};

struct DotNode : Node {
  explicit DotNode(std::size_t p) : Node(NodeType::Dot, p) {}
  std::string String() const override { return "."; }
};

struct NilNode : Node {
  explicit NilNode(std::size_t p) : Node(NodeType::Nil, p) {}
  std::string String() const override { return "nil"; }
};

struct FieldNode : Node {
  std::vector<std::string> ident;
  FieldNode(std::size_t p, std::vector<std::string> i) : Node(NodeType::Field, p), ident(std::move(i)) {}
  std::string String() const override;
};

struct ChainNode : Node {
  // Not owned, like the other node pointers in these structs. field starts out empty and is filled
  // after construction.
  Node* node;
  std::vector<std::string> field;
  ChainNode(std::size_t p, Node* n) : Node(NodeType::Chain, p), node(n) {}
  std::string String() const override;
};

struct BoolNode : Node {
  bool value;
  BoolNode(std::size_t p, bool v) : Node(NodeType::Bool, p), value(v) {}
  std::string String() const override { return value ? "true" : "false"; }
};

struct NumberNode : Node {
  // Separate flags and not one kind, so a literal can be valid in several forms at once. The
  // constructor sets none of them; until the node's creator fills in the flags and matching
  // values, only the text is meaningful.
  bool isInt = false, isUint = false, isFloat = false, isComplex = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
  std::string text;
  NumberNode(std::size_t p, std::string t) : Node(NodeType::Number, p), text(std::move(t)) {}
  std::string String() const override { return text; }
};

struct StringNode : Node {
  // Both spellings are kept: quoted is what error messages show, as in <eq 1 "a">, and text is the
  // value.
  std::string quoted, text;
  StringNode(std::size_t p, std::string q, std::string t)
      : Node(NodeType::String, p), quoted(std::move(q)), text(std::move(t)) {}
  std::string String() const override { return quoted; }
};

struct CommandNode : Node {
  std::vector<Node*> args;
  explicit CommandNode(std::size_t p) : Node(NodeType::Command, p) {}
  std::string String() const override;
};

struct PipeNode : Node {
  bool isAssign = false;
  std::vector<VariableNode*> decl;
  std::vector<CommandNode*> cmds;
  explicit PipeNode(std::size_t p) : Node(NodeType::Pipe, p) {}
  std::string String() const override;
};

struct ActionNode : Node {
  // Must not be null, since String follows it unchecked; the pipe of a TemplateNode, in contrast,
  // may be absent.
  PipeNode* pipe;
  ActionNode(std::size_t p, PipeNode* pp) : Node(NodeType::Action, p), pipe(pp) {}
  std::string String() const override { return "{{" + pipe->String() + "}}"; }
};

struct ListNode : Node {
  std::vector<Node*> nodes;
  explicit ListNode(std::size_t p) : Node(NodeType::List, p) {}
  // Calls the children's String in order, so writing out a list recurses as deep as the tree does.
  // An empty list gives an empty text.
  std::string String() const override {
    std::string s;
    for (auto* n : nodes) s += n->String();
    return s;
  }
};

// if, range and with.
struct BranchNode : Node {
  PipeNode* pipe;
  ListNode* list;
  ListNode* elseList;
  BranchNode(NodeType t, std::size_t p, PipeNode* pp, ListNode* l, ListNode* e)
      : Node(t, p), pipe(pp), list(l), elseList(e) {}
  std::string String() const override;
};

struct TemplateNode : Node {
  std::string name;
  PipeNode* pipe;  // may be null
  TemplateNode(std::size_t p, std::string n, PipeNode* pp)
      : Node(NodeType::Template, p), name(std::move(n)), pipe(pp) {}
  std::string String() const override;
};

struct SimpleNode : Node {  // end, else, break, continue
  SimpleNode(NodeType t, std::size_t p) : Node(t, p) {}
  std::string String() const override;
};

struct Tree {
  std::string name;
  // Null until a parse sets it. Copying a Tree copies this pointer and not the nodes, so a copy is
  // good only while the arena lives.
  ListNode* root = nullptr;
};

// Everything one Parse produced: the text (for error positions), the
// functions, the named trees and the nodes they own.
struct Common {
  std::string parseName;
  std::string text;
  FuncMap funcs;
  // std::less<> allows a lookup by string_view without building a std::string first.
  std::map<std::string, Tree, std::less<>> trees;
  // Growing the vector moves the unique_ptrs but not the nodes, so raw pointers between nodes stay
  // valid while parsing goes on. Nodes hold no owning links to each other, so they are destroyed
  // one after another and a deep tree costs no recursion.
  std::vector<std::unique_ptr<Node>> arena;
};

// Parses `text` into `common`; on failure returns the parse error.
Error ParseInto(Common& common);

// The built-in functions that are plain calls (and, or, call are handled by
// the evaluator itself).
const FuncMap& Builtins();

}  // namespace vn::platform::tmpl::detail
