// --template output: the program's own template functions beside the
// engine's built-ins, and the runner that lays a command's JSON result out
// through a user's template.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/data/value.h"
#include "internal/platform/errors/errors.h"
#include "internal/platform/template/template.h"
#include "internal/terminal/io.h"
#include "internal/terminal/output/output.h"

namespace vn::terminal {

// Rows collected by tablerow for one output; tablerender empties it.
using TemplateRows = std::vector<std::vector<std::string>>;

// The template functions (join, pluck, tablerow, tablerender, timeago,
// timefmt, truncate, color, autocolor, hyperlink, contains, hasPrefix,
// hasSuffix, regexMatch), bound to the settings of `o` (Color, Links, Now)
// and to `rows`.
platform::tmpl::FuncMap templateFuncs(const JSONOutput& o, std::shared_ptr<TemplateRows> rows);

// An unnamed template with templateFuncs, parsed from o.Template. The error
// is the engine's own message.
vn::Result<platform::tmpl::Template> parseTemplate(const JSONOutput& o, std::shared_ptr<TemplateRows> rows);

// The pre-run check of a template text: "invalid --template: %w" when it
// does not parse.
vn::Error ValidateTemplate(std::string_view text);

// Runs o.Template over a decoded value and writes the result, followed by
// the rows still collected, in one write; nothing is written on failure
// ("invalid --template: %w", "evaluate --template: %w"). Has the shape of
// TemplateWriter, so it can be set as JSONOutput::WriteTemplate.
vn::Error writeTemplate(const JSONOutput& o, Writer& w, data::Value v);

// Rows as aligned lines: cells padded to their column's width (colour and
// hyperlink sequences count nothing), separated by two spaces, the last cell
// of a row never padded.
std::string renderRows(const TemplateRows& rows);

// Every text and object key made safe for a terminal (SafeText).
data::Value safeValues(data::Value v);

// The decoded value as template data: numbers that are base-10 64-bit
// integers become integers, every other number the nearest double.
platform::tmpl::Value plainNumbers(const data::Value& v);

// The text of a value as the template functions use it: null is empty, texts
// are themselves, other values their default print form.
std::string valueText(const platform::tmpl::Value& v);

}  // namespace vn::terminal
