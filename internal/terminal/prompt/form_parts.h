// Pieces the forms share: the values issue fields are bound to and a form
// run under a heading line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/forms/forms.h"
#include "internal/terminal/prompt/fields.h"
#include "internal/terminal/prompt/form_types.h"
#include "internal/terminal/prompt/prompt.h"

namespace vn::terminal {

// What the issue fields are bound to while a form runs.
struct issueFields {
  std::string title, body, deadline;
  std::vector<std::string> assignees;
  std::string milestone = "0";  // the chosen ID as text
  std::vector<std::int64_t> labels;
  std::optional<std::string> base;
  // The body's field of the last content(false).
  std::shared_ptr<bodyText> bodyInput;

  platform::forms::Group content(bool bodyEditor);
  std::vector<platform::forms::Group> metadata(const std::vector<std::string>& names,
                                               const std::vector<IssueMilestoneChoice>& milestones,
                                               const std::vector<IssueLabelChoice>& labels);
  std::int64_t milestoneID() const;
};

// The heading on a line of its own, then the form.
vn::Error runHeaded(const FormPrompter& p, const Context& ctx, const std::string& heading, platform::forms::Form& form);
// YYYY-MM-DD.
std::string dateText(const Date& d);

}  // namespace vn::terminal
