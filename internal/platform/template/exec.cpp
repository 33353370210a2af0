// The evaluator: walks a parse tree over a value and collects the output.
#include <fmt/format.h>

#include <optional>
#include <span>

#include "internal/platform/template/tree.h"
#include "internal/platform/text/text.h"

namespace vn::platform::tmpl {

namespace detail {
namespace {

// A value as the evaluator holds it. `boxed` marks a value read out of a list
// or an object: a null read that way is a present key holding null, which
// Go's engine tells apart from a missing key (an unboxed null) when a field
// is read through it.
struct Cell {
  Value v;
  bool boxed = false;
};

struct ExecFailure {
  std::string message;
};

// A template may invoke templates; this bounds accidental recursion.
constexpr int maxExecDepth = 1000;

enum class Ctl { None, Break, Continue };

const char* argTypeName(ArgType t) {
  switch (t) {
    case ArgType::String: return "string";
    case ArgType::Int: return "int";
    case ArgType::Bool: return "bool";
    default: return "interface {}";
  }
}

bool isDigitsOrHex(const std::string& s) {
  return s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && s.find_first_of("pP") == std::string::npos;
}

// Thrown when the context ends; carries its error.
struct Stopped {
  Error err;
};

class State {
 public:
  State(const Common& c, const Tree* t, std::string& out, const Context& ctx) : c_(c), tmpl_(t), out_(out), ctx_(ctx) {}

  void Run(const Value& data) {
    Cell dot{data, false};
    vars_.push_back({"$", dot});
    if (!tmpl_->root) errorf("{} is an incomplete or empty template", text::Quote(tmpl_->name));
    walk(dot, tmpl_->root);
  }

 private:
  const Common& c_;
  const Tree* tmpl_;
  std::string& out_;
  const Node* node_ = nullptr;
  std::vector<std::pair<std::string, Cell>> vars_;
  int depth_ = 0;
  const Context& ctx_;
  unsigned steps_ = 0;

  void at(const Node* n) { node_ = n; }

  // Long loops look at the context now and then.
  void checkStop() {
    if ((++steps_ & 255) == 0)
      if (auto err = ctx_.Err()) throw Stopped{err};
  }

  template <class... Args>
  [[noreturn]] void errorf(fmt::format_string<Args...> f, Args&&... args) {
    std::string msg = fmt::format(f, std::forward<Args>(args)...);
    std::string name = text::Quote(tmpl_->name);
    if (!node_) throw ExecFailure{fmt::format("template: {}: {}", tmpl_->name, msg)};
    std::size_t pos = std::min(node_->pos, c_.text.size());
    std::string_view before = std::string_view(c_.text).substr(0, pos);
    auto nl = before.rfind('\n');
    std::size_t col = nl == std::string_view::npos ? pos : pos - (nl + 1);
    std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    throw ExecFailure{fmt::format("template: {}:{}:{}: executing {} at <{}>: {}", c_.parseName, line, col, name,
                                  node_->String(), msg)};
  }

  // Variables ---------------------------------------------------------------
  std::size_t mark() const { return vars_.size(); }
  void pop(std::size_t m) { vars_.resize(m); }
  void push(const std::string& name, Cell v) { vars_.push_back({name, std::move(v)}); }
  void setVar(const std::string& name, Cell v) {
    for (auto i = vars_.size(); i-- > 0;) {
      if (vars_[i].first == name) {
        vars_[i].second = std::move(v);
        return;
      }
    }
    errorf("undefined variable: {}", name);
  }
  void setTopVar(std::size_t n, Cell v) { vars_[vars_.size() - n].second = std::move(v); }
  Cell varValue(const std::string& name) {
    for (auto i = vars_.size(); i-- > 0;)
      if (vars_[i].first == name) return vars_[i].second;
    errorf("undefined variable: {}", name);
  }

  // Walking -----------------------------------------------------------------
  Ctl walk(const Cell& dot, const Node* node) {
    at(node);
    checkStop();
    switch (node->type) {
      case NodeType::Action: {
        auto* a = static_cast<const ActionNode*>(node);
        Cell val = evalPipeline(dot, a->pipe);
        if (a->pipe->decl.empty()) printValue(node, val);
        return Ctl::None;
      }
      case NodeType::Comment: return Ctl::None;
      case NodeType::If:
      case NodeType::With: return walkIfOrWith(dot, static_cast<const BranchNode*>(node));
      case NodeType::List:
        for (auto* n : static_cast<const ListNode*>(node)->nodes) {
          Ctl c = walk(dot, n);
          if (c != Ctl::None) return c;
        }
        return Ctl::None;
      case NodeType::Range: return walkRange(dot, static_cast<const BranchNode*>(node));
      case NodeType::Template: walkTemplate(dot, static_cast<const TemplateNode*>(node)); return Ctl::None;
      case NodeType::Text: out_ += static_cast<const TextNode*>(node)->text; return Ctl::None;
      case NodeType::Break: return Ctl::Break;
      case NodeType::Continue: return Ctl::Continue;
      default: errorf("unknown node: {}", node->String());
    }
  }

  Ctl walkIfOrWith(const Cell& dot, const BranchNode* n) {
    std::size_t m = mark();
    Cell val = evalPipeline(dot, n->pipe);
    Ctl c = Ctl::None;
    if (IsTrue(val.v)) {
      c = walk(n->type == NodeType::With ? val : dot, n->list);
    } else if (n->elseList) {
      c = walk(dot, n->elseList);
    }
    pop(m);
    return c;
  }

  Ctl walkRange(const Cell& dot, const BranchNode* r) {
    at(r);
    std::size_t outer = mark();
    Cell val = evalPipeline(dot, r->pipe);
    std::size_t m = mark();
    auto oneIteration = [&](Cell index, Cell elem) -> Ctl {
      const auto& decl = r->pipe->decl;
      if (r->pipe->isAssign) {
        // {{range $i, $e = ...}} assigns variables declared outside.
        if (decl.size() > 1) {
          setVar(decl[0]->ident[0], index);
          setVar(decl[1]->ident[0], elem);
        } else if (!decl.empty()) {
          setVar(decl[0]->ident[0], elem);
        }
      } else {
        if (!decl.empty()) setTopVar(1, elem);
        if (decl.size() > 1) setTopVar(2, index);
      }
      Ctl c = walk(elem, r->list);
      pop(m);
      return c;
    };
    bool ran = false;
    switch (val.v.kind()) {
      case Value::Kind::Array: {
        const auto& a = val.v.AsArray();
        for (std::size_t i = 0; i < a.size(); ++i) {
          ran = true;
          if (oneIteration(Cell{Value(static_cast<std::int64_t>(i))}, Cell{a[i], true}) == Ctl::Break) break;
        }
        break;
      }
      case Value::Kind::Object:
        for (const auto& [k, v] : val.v.AsObject()) {
          ran = true;
          if (oneIteration(Cell{Value(k)}, Cell{v, true}) == Ctl::Break) break;
        }
        break;
      case Value::Kind::Int: {
        if (r->pipe->decl.size() > 1) errorf("can't use {} to iterate over more than one variable", FormatValue(val.v));
        for (std::int64_t i = 0; i < val.v.AsInt(); ++i) {
          ran = true;
          if (oneIteration(Cell{}, Cell{Value(i)}) == Ctl::Break) break;
        }
        break;
      }
      case Value::Kind::Null: break;
      default: errorf("range can't iterate over {}", FormatValue(val.v));
    }
    if (!ran && r->elseList) walk(dot, r->elseList);
    pop(outer);
    return Ctl::None;
  }

  void walkTemplate(const Cell& dot, const TemplateNode* t) {
    at(t);
    auto it = c_.trees.find(t->name);
    if (it == c_.trees.end() || !it->second.root) errorf("template {} not defined", text::Quote(t->name));
    if (depth_ >= maxExecDepth) errorf("exceeded maximum template depth ({})", maxExecDepth);
    Cell newDot = evalPipeline(dot, t->pipe);
    State inner(c_, &it->second, out_, ctx_);
    inner.depth_ = depth_ + 1;
    inner.vars_.push_back({"$", newDot});
    inner.walk(newDot, it->second.root);
  }

  // Evaluation ----------------------------------------------------------------
  Cell evalPipeline(const Cell& dot, const PipeNode* pipe) {
    if (!pipe) return Cell{};
    at(pipe);
    std::optional<Cell> value;
    for (auto* cmd : pipe->cmds) {
      Cell v = evalCommand(dot, cmd, value);
      v.boxed = false;  // the pipeline's value is the thing inside
      value = std::move(v);
    }
    for (auto* var : pipe->decl) {
      if (pipe->isAssign) setVar(var->ident[0], *value);
      else push(var->ident[0], *value);
    }
    return *value;
  }

  void notAFunction(std::span<Node* const> args, const std::optional<Cell>& final) {
    if (args.size() > 1 || final) errorf("can't give argument to non-function {}", args[0]->String());
  }

  Cell evalCommand(const Cell& dot, const CommandNode* cmd, const std::optional<Cell>& final) {
    Node* first = cmd->args[0];
    std::span<Node* const> args(cmd->args);
    switch (first->type) {
      case NodeType::Field: return evalFieldNode(dot, static_cast<const FieldNode*>(first), args, final);
      case NodeType::Chain: return evalChainNode(dot, static_cast<const ChainNode*>(first), args, final);
      case NodeType::Identifier: return evalFunction(dot, static_cast<const IdentifierNode*>(first), cmd, args, final);
      case NodeType::Pipe: notAFunction(args, final); return evalPipeline(dot, static_cast<const PipeNode*>(first));
      case NodeType::Variable: return evalVariableNode(dot, static_cast<const VariableNode*>(first), args, final);
      default: break;
    }
    at(first);
    notAFunction(args, final);
    switch (first->type) {
      case NodeType::Bool: return Cell{Value(static_cast<const BoolNode*>(first)->value)};
      case NodeType::Dot: return dot;
      case NodeType::Nil: errorf("nil is not a command");
      case NodeType::Number: return idealConstant(static_cast<const NumberNode*>(first));
      case NodeType::String: return Cell{Value(static_cast<const StringNode*>(first)->text)};
      default: errorf("can't evaluate command {}", text::Quote(first->String()));
    }
  }

  Cell idealConstant(const NumberNode* n) {
    at(n);
    bool isRune = !n->text.empty() && n->text[0] == '\'';
    if (n->isFloat && !isDigitsOrHex(n->text) && !isRune && n->text.find_first_of(".eEpP") != std::string::npos)
      return Cell{Value(n->f)};
    if (n->isInt) return Cell{Value(n->i)};
    if (n->isUint) errorf("{} overflows int", n->text);
    return Cell{};
  }

  Cell evalFieldNode(const Cell& dot, const FieldNode* field, std::span<Node* const> args,
                     const std::optional<Cell>& final) {
    at(field);
    return evalFieldChain(dot, dot, field, field->ident, args, final);
  }

  Cell evalChainNode(const Cell& dot, const ChainNode* chain, std::span<Node* const> args,
                     const std::optional<Cell>& final) {
    at(chain);
    if (chain->node->type == NodeType::Nil) errorf("indirection through explicit nil in {}", chain->String());
    Cell pipe = evalArg(dot, std::nullopt, chain->node);
    return evalFieldChain(dot, pipe, chain, chain->field, args, final);
  }

  Cell evalVariableNode(const Cell& dot, const VariableNode* v, std::span<Node* const> args,
                        const std::optional<Cell>& final) {
    at(v);
    Cell value = varValue(v->ident[0]);
    if (v->ident.size() == 1) {
      notAFunction(args, final);
      return value;
    }
    return evalFieldChain(dot, value, v, std::span(v->ident).subspan(1), args, final);
  }

  Cell evalFieldChain(const Cell& dot, Cell receiver, const Node* node, std::span<const std::string> ident,
                      std::span<Node* const> args, const std::optional<Cell>& final) {
    std::size_t n = ident.size();
    for (std::size_t i = 0; i + 1 < n; ++i) receiver = evalField(dot, ident[i], node, {}, std::nullopt, receiver);
    return evalField(dot, ident[n - 1], node, args, final, receiver);
  }

  Cell evalField(const Cell&, const std::string& fieldName, const Node*, std::span<Node* const> args,
                 const std::optional<Cell>& final, const Cell& receiver) {
    if (receiver.v.IsNull() && !receiver.boxed) return Cell{};  // missing: stays missing
    std::string typ = receiver.boxed ? "interface {}" : TypeName(receiver.v);
    if (receiver.v.IsNull()) errorf("nil pointer evaluating {}.{}", typ, fieldName);
    bool hasArgs = args.size() > 1 || final;
    if (receiver.v.IsObject()) {
      if (hasArgs) errorf("{} is not a method but has arguments", fieldName);
      if (const Value* v = receiver.v.Find(fieldName)) return Cell{*v, true};
      return Cell{};
    }
    errorf("can't evaluate field {} in type {}", fieldName, typ);
  }

  Cell evalFunction(const Cell& dot, const IdentifierNode* node, const Node* cmd, std::span<Node* const> args,
                    const std::optional<Cell>& final) {
    at(node);
    const std::string& name = node->ident;
    const Func* fn = nullptr;
    bool builtin = false;
    if (auto it = c_.funcs.find(name); it != c_.funcs.end()) {
      fn = &it->second;
    } else if (auto bt = Builtins().find(name); bt != Builtins().end()) {
      fn = &bt->second;
      builtin = true;
    }
    if (!fn) errorf("{} is not a defined function", text::Quote(name));
    return evalCall(dot, *fn, builtin, cmd, name, args, final);
  }

  Cell evalCall(const Cell& dot, const Func& fn, bool builtin, const Node* node, const std::string& name,
                std::span<Node* const> args, const std::optional<Cell>& final) {
    if (!args.empty()) args = args.subspan(1);  // the function itself
    std::size_t numParams = fn.params.size();
    std::size_t numIn = args.size() + (final ? 1 : 0);
    std::size_t numFixed = args.size();
    if (fn.variadic) {
      numFixed = numParams - 1;
      if (numIn < numFixed)
        errorf("wrong number of args for {}: want at least {} got {}", name, numParams - 1, args.size());
    } else if (numIn != numParams) {
      errorf("wrong number of args for {}: want {} got {}", name, numParams, numIn);
    }

    if (builtin && (name == "and" || name == "or")) {
      Cell v;
      for (auto* arg : args) {
        v = evalArg(dot, ArgType::Any, arg);
        if (IsTrue(v.v) == (name == "or")) return v;
      }
      if (final) v = *final;
      return v;
    }

    std::vector<Value> argv;
    argv.reserve(numIn);
    std::size_t i = 0;
    for (; i < numFixed && i < args.size(); ++i) argv.push_back(evalArg(dot, fn.params[i], args[i]).v);
    if (fn.variadic)
      for (; i < args.size(); ++i) argv.push_back(evalArg(dot, fn.params.back(), args[i]).v);
    if (final) {
      ArgType t = fn.params.back();
      if (fn.variadic && numIn - 1 < numFixed) t = fn.params[numIn - 1];
      argv.push_back(validateType(*final, t).v);
    }

    if (builtin && name == "call") {
      std::string callee = args.empty() ? FormatValue(final->v) : args[0]->String();
      at(node);
      if (argv[0].IsNull()) errorf("error calling call: call of nil");
      // Template data holds no functions, so anything else is not callable.
      errorf("error calling call: non-function {} of type {}", callee, TypeName(argv[0]));
    }

    Result<Value> r = fn.call(argv);
    if (!r) {
      at(node);
      errorf("error calling {}: {}", name, r.error().Message());
    }
    // index hands back the element itself, as read from its container.
    return Cell{std::move(*r), builtin && name == "index"};
  }

  Cell validateType(const Cell& value, std::optional<ArgType> typ) {
    if (!typ || *typ == ArgType::Any) return value;
    if (value.v.IsNull()) {
      if (!value.boxed) errorf("invalid value; expected {}", argTypeName(*typ));
      errorf("wrong type for value; expected {}; got interface {{}}", argTypeName(*typ));
    }
    bool ok = (*typ == ArgType::String && value.v.IsString()) || (*typ == ArgType::Int && value.v.IsInt()) ||
              (*typ == ArgType::Bool && value.v.IsBool());
    if (!ok) errorf("wrong type for value; expected {}; got {}", argTypeName(*typ), TypeName(value.v));
    return Cell{value.v, false};
  }

  Cell evalArg(const Cell& dot, std::optional<ArgType> typ, const Node* n) {
    at(n);
    switch (n->type) {
      case NodeType::Dot: return validateType(dot, typ);
      case NodeType::Nil:
        if (!typ || *typ == ArgType::Any) return Cell{Value(), true};
        errorf("cannot assign nil to {}", argTypeName(*typ));
      case NodeType::Field: {
        Node* self[] = {const_cast<Node*>(n)};
        return validateType(evalFieldNode(dot, static_cast<const FieldNode*>(n), self, std::nullopt), typ);
      }
      case NodeType::Variable:
        return validateType(evalVariableNode(dot, static_cast<const VariableNode*>(n), {}, std::nullopt), typ);
      case NodeType::Pipe: return validateType(evalPipeline(dot, static_cast<const PipeNode*>(n)), typ);
      case NodeType::Identifier:
        return validateType(evalFunction(dot, static_cast<const IdentifierNode*>(n), n, {}, std::nullopt), typ);
      case NodeType::Chain:
        return validateType(evalChainNode(dot, static_cast<const ChainNode*>(n), {}, std::nullopt), typ);
      default: break;
    }
    ArgType t = typ.value_or(ArgType::Any);
    switch (t) {
      case ArgType::Bool:
        if (n->type == NodeType::Bool) return Cell{Value(static_cast<const BoolNode*>(n)->value)};
        errorf("expected bool; found {}", n->String());
      case ArgType::String:
        if (n->type == NodeType::String) return Cell{Value(static_cast<const StringNode*>(n)->text)};
        errorf("expected string; found {}", n->String());
      case ArgType::Int:
        if (n->type == NodeType::Number && static_cast<const NumberNode*>(n)->isInt)
          return Cell{Value(static_cast<const NumberNode*>(n)->i)};
        errorf("expected integer; found {}", n->String());
      case ArgType::Any:
        switch (n->type) {
          case NodeType::Bool: return Cell{Value(static_cast<const BoolNode*>(n)->value)};
          case NodeType::Number: return idealConstant(static_cast<const NumberNode*>(n));
          case NodeType::String: return Cell{Value(static_cast<const StringNode*>(n)->text)};
          default: errorf("can't handle assignment of {} to empty interface argument", n->String());
        }
    }
    errorf("can't handle {} for arg", n->String());
  }

  void printValue(const Node* n, const Cell& v) {
    at(n);
    if (v.v.IsNull()) out_ += "<no value>";
    else out_ += FormatValue(v.v);
  }
};

}  // namespace
}  // namespace detail

Result<Template> Template::Parse(std::string_view name, std::string_view text, FuncMap funcs) {
  auto c = std::make_shared<detail::Common>();
  c->parseName = std::string(name);
  c->text = std::string(text);
  c->funcs = std::move(funcs);
  if (Error err = detail::ParseInto(*c)) return Fail(err);
  return Template(std::move(c), std::string(name));
}

Result<std::string> Template::Execute(const Value& data, const Context& ctx) const {
  return ExecuteTemplate(name_, data, ctx);
}

Result<std::string> Template::ExecuteTemplate(std::string_view name, const Value& data, const Context& ctx) const {
  auto it = common_->trees.find(name);
  if (it == common_->trees.end())
    return Fail(
        errors::Format("template: no template {} associated with template {}", text::Quote(name), text::Quote(name_)));
  std::string out;
  detail::State st(*common_, &it->second, out, ctx);
  try {
    st.Run(data);
  } catch (const detail::ExecFailure& f) {
    return Fail(errors::New(f.message));
  } catch (const detail::Stopped& s) {
    return Fail(s.err);
  }
  return out;
}

}  // namespace vn::platform::tmpl
