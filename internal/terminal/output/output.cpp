/*
 * Turns one value into JSON, CSV, template or jq output as the settings ask. WriteValue narrows
 * the value to the chosen fields first and then hands it to one writer. Records with a plain field
 * list may take a shorter way: selectedKeys prepares the names once, appendSelected writes the
 * records, and emit ends the text. That way has to give the same bytes and errors as selectFields
 * followed by encode, so a change to one belongs in the other. ValidateOutput uses the same field
 * splitting and query parser before a command runs.
 */
#include "internal/terminal/output/output.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/terminal/output/jq.h"
#include "internal/terminal/safe_writer.h"

namespace vn::terminal {

using data::AppendJSON;
using data::Member;
using data::Object;
using data::Value;
using data::colorJSON;
using data::escapeJSONText;

// The test for "*" is made on the untrimmed list, so " *" and "number,*" give a literal name "*".
std::optional<std::vector<std::string>> fieldNames(std::string_view fields) {
  if (fields.empty() || fields == "*") return std::nullopt;
  std::vector<std::string> names;
  for (const auto& part : text::Split(fields, ",")) names.emplace_back(text::TrimSpace(part));
  return names;
}

// The values are moved out of `item`, which the caller must not use afterwards. Keys come out in
// the order of `names`; sorting is left to the encoding.
vn::Result<Value> selectFields(Value item, const std::vector<std::string>& names,
                               const std::vector<std::string>& allowed) {
  if (!item.IsObject()) return vn::Fail(errors::New("field selection requires resource objects"));
  Object selected;
  selected.reserve(names.size());
  for (const auto& name : names) {
    bool seen = false;
    for (const auto& m : selected)
      if (m.key == name) seen = true;
    // A repeat has to be skipped before Find, because its value has already been moved away.
    if (seen) continue;
    if (Value* v = item.Find(name)) {
      selected.push_back(Member{name, std::move(*v)});
    } else if (std::find(allowed.begin(), allowed.end(), name) != allowed.end()) {
      selected.push_back(Member{name, Value()});
    } else {
      return vn::Fail(errors::Format("unknown JSON field {}", text::Quote(name)));
    }
  }
  return Value(std::move(selected));
}

vn::Error JSONOutput::WriteValue(Writer& w, Value v) const {
  auto names = fieldNames(Fields);
  if (names) {
    if (v.IsArray()) {
      // Names are checked against items, so an empty list passes whatever the names are.
      for (auto& item : v.GetArray()) {
        auto s = selectFields(std::move(item), *names, Allowed);
        if (!s) return s.error();
        item = std::move(*s);
      }
    } else {
      auto s = selectFields(std::move(v), *names, Allowed);
      if (!s) return s.error();
      v = std::move(*s);
    }
  }
  // `names` goes along because the columns follow the typed order and repeats, which the selected
  // objects no longer show. CSV is tested first, so it wins over a template, and a template wins
  // over a query.
  if (CSV) return writeCSV(w, v, names);
  if (!Template.empty()) {
    if (!WriteTemplate) return errors::New("--template output is not available");
    return WriteTemplate(*this, w, std::move(v));
  }
  if (Query.empty()) return encode(w, v);
  auto query = parseQuery(Query);
  if (!query) return query.error();
  return (*query)->Run(Ctx, v, JQOutput{.Pretty = Pretty, .Safe = Safe, .Color = Color}, w);
}

std::vector<JSONOutput::selectedKey> JSONOutput::selectedKeys(const data::RecordType& type,
                                                              const std::vector<std::string>& names) const {
  std::vector<selectedKey> keys;
  keys.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (std::any_of(keys.begin(), keys.end(), [&](const selectedKey& seen) { return seen.name == name; })) continue;
    // For "title,number,title" this leaves title with order 0 and number with order 1; the sort
    // below then puts number first, and `order` still tells which was typed first.
    selectedKey k;
    k.name = name;
    k.order = i;
    data::AppendJSONString(k.member, name);
    k.member += ':';
    k.path = type.PathOf(name);
    k.allowed = std::find(Allowed.begin(), Allowed.end(), name) != Allowed.end();
    keys.push_back(std::move(k));
  }
  // Sorted once here, not for every record.
  std::sort(keys.begin(), keys.end(), [](const selectedKey& a, const selectedKey& b) { return a.name < b.name; });
  return keys;
}

vn::Error JSONOutput::appendSelected(std::string& out, const void* rec, const std::vector<selectedKey>& keys) {
  // The record's members that the keys name, as EncodeInto would give them.
  struct found {
    const selectedKey* key;
    const void* holder;  // null: the record has no such member
  };
  // Up to 16 keys need no heap allocation for a record; from 17 on `present` points into `large`.
  found small[16];
  std::vector<found> large;
  found* present = small;
  if (keys.size() > std::size(small)) {
    large.resize(keys.size());
    present = large.data();
  }
  std::size_t n = 0;
  // Of several unknown names, the one given first is told.
  const selectedKey* unknown = nullptr;
  for (const auto& k : keys) {
    const data::FieldDesc* f = k.path.field;
    const void* holder = f ? k.path.holder(rec) : nullptr;
    // An empty member marked omitEmpty counts as absent: null if its name is declared, an unknown
    // field otherwise.
    if (holder && f->omitEmpty && f->empty(f->at(holder))) holder = nullptr;
    // Keys arrive sorted by name, so the smallest `order` must be sought: for "zeta,alpha", both
    // unknown, alpha is met first and zeta then replaces it.
    if (!holder && !k.allowed && (!unknown || k.order < unknown->order)) unknown = &k;
    present[n++] = found{&k, holder};
  }
  if (unknown) return errors::Format("unknown JSON field {}", text::Quote(unknown->name));
  out += '{';
  Value v;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += present[i].key->member;
    if (!present[i].holder) {
      out += "null";
      continue;
    }
    const auto& path = present[i].key->path;
    // Straight from the record; a failure is told as encoding tells it.
    const std::size_t mark = out.size();
    if (!path.field->append(path.field->at(present[i].holder), out)) continue;
    // The failed append may have left part of a value behind. It is cut off before the slower way
    // through a Value either yields the error or writes the member.
    out.resize(mark);
    if (auto err = path.field->encode(path.field->at(present[i].holder), v))
      return errors::Wrap(err, fmt::format("{} field {}", path.owner->Key(), path.field->name));
    if (auto err = AppendJSON(out, v, false)) return err;
  }
  out += '}';
  return {};
}

vn::Error JSONOutput::encode(Writer& w, const Value& v) const {
  std::string out;
  if (auto err = AppendJSON(out, v, Pretty)) return err;
  return emit(w, std::move(out));
}

vn::Error JSONOutput::emit(Writer& w, std::string out) const {
  out += '\n';
  // Escaping must come before colouring, or the colour sequences' own ESC bytes would be escaped
  // too.
  if (Pretty || Safe) out = escapeJSONText(std::move(out));
  if (Color) out = colorJSON(out);
  // Encoded after an interrupt: not shown.
  if (auto err = Ctx.Err()) return err;
  return w.Write(out);
}

vn::Result<std::string> JSONOutput::csvCell(const Value& v) const {
  // Null and the empty string both give an empty cell. Strings go in without JSON quotes; numbers,
  // booleans, lists and objects go in as compact JSON.
  if (v.IsNull()) return std::string();
  if (v.IsString()) {
    if (Pretty || Safe) return SafeText(v.GetString());
    return v.GetString();
  }
  std::string out;
  if (auto err = AppendJSON(out, v, false)) return vn::Fail(err);
  if (Pretty || Safe) out = escapeJSONText(std::move(out));
  return out;
}

bool csvNeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  // Only the first character counts here: " lead" is quoted, "a b" is not.
  return text::IsSpace(text::DecodeRune(field).r);
}

void appendCSVRecord(std::string& out, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out += ',';
    const auto& c = cells[i];
    if (!csvNeedsQuotes(c)) {
      out += c;
      continue;
    }
    out += '"';
    for (char ch : c) {
      // An inner quote is doubled: say "hi" becomes "say ""hi""".
      if (ch == '"') out += "\"\"";
      else out += ch;
    }
    out += '"';
  }
  out += '\n';
}

vn::Error JSONOutput::writeCSV(Writer& w, const Value& v, const std::optional<std::vector<std::string>>& names) const {
  std::vector<const Value*> items;
  if (v.IsArray()) {
    for (const auto& item : v.GetArray()) items.push_back(&item);
  } else {
    items.push_back(&v);
  }
  // Checked for the whole list before the header is built, so a list with one wrong item writes
  // nothing.
  for (const auto* item : items)
    if (!item->IsObject()) return errors::New("CSV output requires resource objects");

  std::vector<std::string> columns;
  if (names) {
    columns = *names;
  } else {
    columns = Allowed;
    std::set<std::string_view> known(Allowed.begin(), Allowed.end());
    // The set sorts the undeclared keys and drops repeats: with title and number declared, items
    // holding z and a give title,number,a,z.
    std::set<std::string> others;
    for (const auto* item : items)
      for (const auto& m : item->GetObject())
        if (!known.contains(m.key)) others.insert(m.key);
    columns.insert(columns.end(), others.begin(), others.end());
  }

  constexpr std::size_t bufferSize = 4096;
  std::string buf;
  auto flush = [&](bool all) -> vn::Error {
    if (buf.size() < bufferSize && !all) return {};
    // Without a header and without items there is nothing to send, and the writer is not called.
    if (buf.empty()) return {};
    auto err = w.Write(buf);
    buf.clear();
    return err;
  };
  if (!NoHeader) appendCSVRecord(buf, columns);
  std::vector<std::string> cells(columns.size());
  static const Value null;
  for (const auto* item : items) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const Value* cell = item->Find(columns[i]);
      auto text = csvCell(cell ? *cell : null);
      // Rows still in `buf` are dropped here, but those flushed earlier have already reached the
      // writer.
      if (!text) return text.error();
      cells[i] = std::move(*text);
    }
    appendCSVRecord(buf, cells);
    if (auto err = flush(false)) return err;
  }
  return flush(true);
}

vn::Error ValidateOutput(std::string_view fields, std::string_view query, const std::vector<std::string>& declared) {
  auto names = fieldNames(fields);
  // A command that declares no fields gets no check of its names, not even for empty ones.
  if (names && !declared.empty()) {
    for (const auto& name : *names) {
      if (name.empty()) return errors::New("--json field names cannot be empty");
      if (std::find(declared.begin(), declared.end(), name) == declared.end())
        return errors::Format("unknown JSON field {}\navailable fields: {}", text::Quote(name),
                              text::Join(declared, ", "));
    }
  }
  if (!query.empty()) {
    if (auto q = parseQuery(query); !q) return q.error();
  }
  return {};
}

}  // namespace vn::terminal
