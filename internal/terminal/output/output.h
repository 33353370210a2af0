// Machine-readable results: `--json` with or without a field list, `--jq`,
// `--csv` and the seam to `--template`.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/context/context.h"
#include "internal/platform/data/encode.h"
#include "internal/platform/data/record.h"
#include "internal/platform/data/time.h"
#include "internal/platform/data/value.h"
#include "internal/platform/errors/errors.h"
#include "internal/terminal/io.h"

namespace vn::terminal {

struct JSONOutput;
std::optional<std::vector<std::string>> fieldNames(std::string_view fields);

// Writes a decoded value through a template (the settings carry the
// template text, colour, links and clock). Wired by the application to the
// template engine; returns that engine's errors.
using TemplateWriter = std::function<vn::Error(const JSONOutput&, Writer&, data::Value)>;

// The settings of one machine output; every field may stay empty.
struct JSONOutput {
  std::string Fields{};                // the list after --json/--csv; "" or "*" selects nothing
  std::vector<std::string> Allowed{};  // the command's declared field names, in declared order
  std::string Query{};                 // jq expression
  bool Pretty = false;                 // standard output is a terminal
  bool Safe = false;                   // escape control and format characters anyway
  bool Color = false;
  bool Links = false;
  bool CSV = false;
  bool NoHeader = false;
  std::string Template{};
  std::function<data::Time()> Now{};            // the template clock; empty means the system clock
  TemplateWriter WriteTemplate{};               // required when Template is set
  vn::Context Ctx = vn::Context::Background();  // ends --jq and --template work when done

  // Writes one result: any record, list of records, Value or RawJSON.
  template <class T>
  vn::Error Write(Writer& w, const T& v) const {
    if constexpr (data::Record<T> || isRecordList<T>::value) {
      if (auto names = fieldNames(Fields); names && !CSV && !Pretty && Template.empty() && Query.empty())
        return writeSelected(w, v, *names);
    }
    auto value = toValue(v);
    if (!value) return value.error();
    return WriteValue(w, std::move(*value));
  }
  vn::Error WriteValue(Writer& w, data::Value v) const;

  // One value as JSON text with these settings, one write.
  vn::Error encode(Writer& w, const data::Value& v) const;
  // Compact JSON text, ended and made safe as these settings ask, one write.
  vn::Error emit(Writer& w, std::string out) const;
  // Rows for the items of `v`, columns from the selected names or the
  // declared and found keys.
  vn::Error writeCSV(Writer& w, const data::Value& v, const std::optional<std::vector<std::string>>& names) const;
  // The text of one CSV cell.
  vn::Result<std::string> csvCell(const data::Value& v) const;

 private:
  template <class T>
  struct isRecordList : std::false_type {};
  template <class T>
  struct recordOf {
    using Item = T;
  };
  template <data::Record T>
  struct isRecordList<std::vector<T>> : std::true_type {
    using Item = T;
  };

  // The selected keys of a record or of each record of a list, written
  // from the records in the order and form the value's encoding has,
  // without building the value first.
  template <class T>
  vn::Error writeSelected(Writer& w, const T& v, const std::vector<std::string>& names) const {
    using R = typename std::conditional_t<data::Record<T>, recordOf<T>, isRecordList<T>>::Item;
    const data::RecordType& type = data::RecordTypeOf<R>();
    const auto keys = selectedKeys(type, names);
    std::string out;
    if constexpr (data::Record<T>) {
      if (auto err = appendSelected(out, &v, keys)) return err;
    } else {
      out += '[';
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        if (auto err = appendSelected(out, &v[i], keys)) return err;
      }
      out += ']';
    }
    return emit(w, std::move(out));
  }
  struct selectedKey {
    std::string name;
    std::string member;  // the name as JSON text, with its colon
    data::RecordType::Path path;
    std::size_t order = 0;  // its place in the list given
    bool allowed = false;   // a declared name, null where the record lacks it
  };
  // The names once each, sorted as the encoding sorts keys, each with where
  // its value comes from.
  std::vector<selectedKey> selectedKeys(const data::RecordType& type, const std::vector<std::string>& names) const;
  // One record's object of the selected keys, as selectFields and the
  // encoding of the value would make it.
  static vn::Error appendSelected(std::string& out, const void* rec, const std::vector<selectedKey>& keys);

  // A record or a list of records leaves out the keys a field list does not
  // select before they are built; the selection then sees the same object.
  template <class T>
  vn::Result<data::Value> toValue(const T& v) const {
    if constexpr (data::Record<T> || isRecordList<T>::value) {
      auto names = fieldNames(Fields);
      if (names) {
        auto one = [&](const auto& rec, data::Value& out) -> vn::Error {
          using R = std::remove_cvref_t<decltype(rec)>;
          data::Object members;
          members.reserve(names->size());
          if (auto err = data::RecordTypeOf<R>().EncodeInto(&rec, members, &*names)) return err;
          out = data::Value(std::move(members));
          return {};
        };
        data::Value out;
        if constexpr (data::Record<T>) {
          if (auto err = one(v, out)) return vn::Fail(err);
        } else {
          data::Array items(v.size());
          for (std::size_t i = 0; i < v.size(); ++i)
            if (auto err = one(v[i], items[i])) return vn::Fail(err);
          out = data::Value(std::move(items));
        }
        return out;
      }
    }
    return data::ToValue(v);
  }
};

// The names of a field list: none for "" and "*"; otherwise the parts
// between commas, trimmed, empty parts kept.
std::optional<std::vector<std::string>> fieldNames(std::string_view fields);

// The item with only the named keys: declared names an item lacks are null;
// other unknown names fail with "unknown JSON field %q".
vn::Result<data::Value> selectFields(data::Value item, const std::vector<std::string>& names,
                                     const std::vector<std::string>& allowed);

// The pre-run check of a field list and a jq expression against the
// command's declared fields; the engine of a valid expression starts here.
vn::Error ValidateOutput(std::string_view fields, std::string_view query, const std::vector<std::string>& declared);

// Go's CSV quoting: a field is quoted when it holds a comma, a quote, CR or
// LF, begins with white space, or is exactly `\.`.
bool csvNeedsQuotes(std::string_view field);
void appendCSVRecord(std::string& out, const std::vector<std::string>& cells);

}  // namespace vn::terminal
