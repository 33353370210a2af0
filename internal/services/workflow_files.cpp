// Reading workflow files: the manual trigger with its inputs, and the
// display name. The reader builds its own small tree from parser events so
// that an alias stays visible as one (an aliased "on" is no trigger).
#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/text/text.h"
#include "internal/platform/yaml/yaml.h"
#include "internal/services/actions.h"

namespace vn::services {

// Returned as it is when the file could be read but has no manual trigger, so callers can tell
// this from an invalid definition.
constinit const errors::Sentinel ErrNoDispatchTrigger("workflow has no workflow_dispatch trigger");

namespace {

struct node;
using nodePtr = std::shared_ptr<node>;

// One value of the tree. The kind starts as Null, so a node built with defaults reads as an empty
// value; parseFirst and member rely on that.
struct node {
  enum Kind { Null, Scalar, Seq, Map, Alias } kind = Null;
  std::string text;    // a scalar's text
  bool plain = false;  // a scalar written without quotes
  int line = 0;
  std::vector<nodePtr> items;  // a sequence's items; a map's keys and values, alternately
  // What an alias names; the tree owns it (an owning pointer would leak an
  // anchor used inside itself).
  const node* target = nullptr;
};

// An alias read as what it names; null for none.
const node* resolved(const nodePtr& n) {
  const node* p = n.get();
  // The hop limit guarantees that the walk ends. An alias without a target, or a chain still
  // unfinished at the limit, comes out as null.
  for (int hops = 0; p != nullptr && p->kind == node::Alias && hops < 64; ++hops) p = p->target;
  if (p != nullptr && p->kind == node::Alias) return nullptr;
  return p;
}

// Turns the parser's event stream into nodes. The innermost open sequence or map receives each new
// node, and a map gets its keys and values in turn, which gives the alternating items the readers
// step through in twos.
class treeBuilder : public YAML::EventHandler {
 public:
  nodePtr root;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override { add(make(node::Null, mark), anchor); }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    auto n = make(node::Alias, mark);
    // An anchor that is not known leaves the target null, and resolved then reads the alias as
    // nothing.
    if (auto it = anchors_.find(anchor); it != anchors_.end()) n->target = it->second.get();
    add(n, 0);
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    auto n = make(node::Scalar, mark);
    n->text = value;
    // yaml-cpp passes "?" for a plain scalar without a tag. A quoted scalar or one with an
    // explicit tag arrives with another tag and so does not count as plain.
    n->plain = tag == "?";
    add(n, anchor);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    auto n = make(node::Seq, mark);
    // The node must join its parent before it is opened; the other way round it would become its
    // own child. Being registered under its anchor already, it can also be named by an alias
    // inside itself.
    add(n, anchor);
    open_.push_back(n);
  }
  void OnSequenceEnd() override { open_.pop_back(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    auto n = make(node::Map, mark);
    add(n, anchor);
    open_.push_back(n);
  }
  void OnMapEnd() override { open_.pop_back(); }

 private:
  static nodePtr make(node::Kind kind, const YAML::Mark& mark) {
    auto n = std::make_shared<node>();
    n->kind = kind;
    // Marks count lines from zero, messages from one.
    n->line = mark.line + 1;
    return n;
  }
  void add(const nodePtr& n, YAML::anchor_t anchor) {
    // Zero is yaml-cpp's value for no anchor.
    if (anchor != 0) anchors_[anchor] = n;
    if (open_.empty()) {
      // The first node outside a container becomes the root; a later one is dropped.
      if (!root) root = n;
      return;
    }
    open_.back()->items.push_back(n);
  }

  std::vector<nodePtr> open_;
  // Used to look up targets while building. Afterwards the root keeps the nodes alive, so whoever
  // follows alias targets must hold on to it.
  std::map<YAML::anchor_t, nodePtr> anchors_;
};

// The first document's root; a null node for an empty document.
Result<nodePtr> parseFirst(std::string_view file) {
  treeBuilder b;
  if (auto read = yaml::Events(file, b); !read) return Fail(read.error());
  if (!b.root) b.root = std::make_shared<node>();
  return b.root;
}

// Takes these six spellings and no others, so "yes" or "on" is no boolean. On false, out is left
// untouched.
bool boolWord(std::string_view s, bool& out) {
  if (s == "true" || s == "True" || s == "TRUE") {
    out = true;
    return true;
  }
  if (s == "false" || s == "False" || s == "FALSE") {
    out = false;
    return true;
  }
  return false;
}

// Names a node's type for error messages. A plain "-12" is an int, since the sign is skipped and
// digits follow; a lone "-" and "1.5" fall through to a string.
std::string shortTag(const node& n) {
  switch (n.kind) {
    case node::Null: return "!!null";
    case node::Seq: return "!!seq";
    case node::Map: return "!!map";
    case node::Alias: return "!!alias";
    case node::Scalar: break;
  }
  if (!n.plain) return "!!str";
  bool b = false;
  if (boolWord(n.text, b)) return "!!bool";
  const std::string_view t = n.text;
  std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  if (i < t.size() && t.find_first_not_of("0123456789", i) == std::string_view::npos) return "!!int";
  return "!!str";
}

Error mismatch(const node& n, std::string_view into) {
  if (n.kind == node::Scalar)
    return errors::Format("yaml: line {}: cannot unmarshal {} `{}` into {}", n.line, shortTag(n), n.text, into);
  return errors::Format("yaml: line {}: cannot unmarshal {} into {}", n.line, shortTag(n), into);
}

// The value of the first key that is exactly `key`; null when none.
const node* member(const node& map, std::string_view key) {
  for (std::size_t i = 0; i + 1 < map.items.size(); i += 2) {
    const node* k = resolved(map.items[i]);
    if (k != nullptr && k->kind == node::Scalar && k->text == key) {
      // Stands in for a value that is an alias to nothing, so callers can tell a key that is
      // present from one that is absent. It is static because its address is returned.
      static const node nothing;
      const node* v = resolved(map.items[i + 1]);
      return v != nullptr ? v : &nothing;
    }
  }
  return nullptr;
}

// A null leaves out as it was and is no error; a number or boolean is taken as its written text.
Error readText(const node& n, std::string& out) {
  if (n.kind == node::Null) return {};
  if (n.kind != node::Scalar) return mismatch(n, "string");
  out = n.text;
  return {};
}

// Fills in from one input's definition. A null definition keeps the defaults, keys not listed here
// are skipped, and the first value of a wrong type stops the reading.
Error readInput(const node& def, WorkflowInput& in) {
  if (def.kind == node::Null) return {};
  if (def.kind != node::Map) return mismatch(def, "workflow input");
  for (std::size_t i = 0; i + 1 < def.items.size(); i += 2) {
    const node* k = resolved(def.items[i]);
    const node* v = resolved(def.items[i + 1]);
    if (k == nullptr || k->kind != node::Scalar || v == nullptr) continue;
    const std::string& key = k->text;
    if (key == "description") {
      if (auto err = readText(*v, in.Description)) return err;
    } else if (key == "type") {
      if (auto err = readText(*v, in.Type)) return err;
    } else if (key == "default") {
      // A sequence, map or null given as default becomes an empty string and does not fail the
      // file, unlike the other keys.
      in.Default = v->kind == node::Scalar ? v->text : std::string();
    } else if (key == "required") {
      if (v->kind == node::Null) {
        in.Required = false;
      } else if (v->kind != node::Scalar || !v->plain || !boolWord(v->text, in.Required)) {
        // A quoted "true" ends here as well, because it is a string and not a boolean.
        return mismatch(*v, "bool");
      }
    } else if (key == "options") {
      // Cleared first so that a repeated key replaces the earlier options and does not add to
      // them.
      in.Options.clear();
      if (v->kind == node::Null) continue;
      if (v->kind != node::Seq) return mismatch(*v, "[]string");
      for (const auto& item : v->items) {
        const node* o = resolved(item);
        std::string text;
        if (o != nullptr) {
          if (auto err = readText(*o, text)) return err;
        }
        // A null item or an alias to nothing is kept as an empty option, so the list keeps its
        // length and order.
        in.Options.push_back(std::move(text));
      }
    }
  }
  return {};
}

// The inputs of one "inputs" value; none when it is missing or no map.
Result<std::vector<WorkflowInput>> dispatchInputs(const node* inputs) {
  std::vector<WorkflowInput> out;
  if (inputs == nullptr || inputs->kind != node::Map) return out;
  for (std::size_t i = 0; i + 1 < inputs->items.size(); i += 2) {
    const node* k = resolved(inputs->items[i]);
    const node* v = resolved(inputs->items[i + 1]);
    WorkflowInput in;
    // A key that is no scalar leaves the name empty, yet the input is still listed.
    if (k != nullptr && k->kind == node::Scalar) in.Name = k->text;
    if (v != nullptr) {
      if (auto err = readInput(*v, in)) {
        return Fail(errors::Wrapf(err, "invalid workflow input {}", in.Name));
      }
    }
    out.push_back(std::move(in));
  }
  return out;
}

}  // namespace

// Tells whether the workflow can be started by hand and with which inputs. An empty list means the
// trigger is there without inputs; a missing trigger is an error of its own, and broken YAML or a
// wrong type is reported as an invalid definition that keeps its cause.
Result<std::vector<WorkflowInput>> DispatchInputs(std::string_view file) {
  auto invalid = [](const Error& err) {
    return errors::WithCause("invalid workflow definition: " + err.Message(), err);
  };
  auto root = parseFirst(file);
  if (!root) return Fail(invalid(root.error()));
  // The pointers below point into the tree, which root keeps alive until the return.
  const node* top = resolved(*root);
  if (top == nullptr || top->kind == node::Null) return Fail(ErrNoDispatchTrigger);
  if (top->kind != node::Map) return Fail(invalid(mismatch(*top, "map[string]yaml.Node")));

  // "on" is read as written: an alias there does not count as a trigger.
  const node* on = nullptr;
  for (std::size_t i = 0; i + 1 < top->items.size(); i += 2) {
    const node* k = resolved(top->items[i]);
    if (k != nullptr && k->kind == node::Scalar && k->text == "on") {
      // Taken without resolving the value; the key itself may be an alias. The first "on" decides.
      on = top->items[i + 1].get();
      break;
    }
  }
  if (on == nullptr) return Fail(ErrNoDispatchTrigger);
  switch (on->kind) {
    case node::Scalar:
      if (on->text == "workflow_dispatch") return std::vector<WorkflowInput>{};
      break;
    case node::Seq:
      // Covers the form [push, workflow_dispatch]. Items are not resolved either, so an aliased
      // one does not count.
      for (const auto& item : on->items) {
        if (item->kind == node::Scalar && item->text == "workflow_dispatch") return std::vector<WorkflowInput>{};
      }
      break;
    case node::Map: {
      const node* dispatch = member(*on, "workflow_dispatch");
      if (dispatch == nullptr) break;
      // The bare key, or one with a scalar or sequence behind it, is still a trigger, just without
      // inputs.
      if (dispatch->kind != node::Map) return std::vector<WorkflowInput>{};
      return dispatchInputs(member(*dispatch, "inputs"));
    }
    case node::Null:
    case node::Alias: break;
  }
  return Fail(ErrNoDispatchTrigger);
}

// Gives an empty string for a file that cannot be parsed, has no map at the top or has no scalar
// name, so the caller cannot tell these cases apart.
std::string workflowFileName(std::string_view file) {
  auto root = parseFirst(file);
  if (!root) return {};
  const node* top = resolved(*root);
  if (top == nullptr || top->kind != node::Map) return {};
  const node* name = member(*top, "name");
  if (name == nullptr || name->kind != node::Scalar) return {};
  return name->text;
}

}  // namespace vn::services
