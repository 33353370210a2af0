// The labels and milestones of a repository.
#include <regex>

#include "internal/testing/forge/route.h"
#include "internal/testing/wire.h"

namespace vn::testing::forge {
namespace {

// A label's colour as the forge keeps it, six hexadecimal digits in lower
// case without the "#" a client may send; nullopt for anything else.
std::optional<std::string> labelColor(std::string color) {
  // One leading '#' is dropped, so "#00AABB" is kept as "00aabb", while "##00aabb" still holds a
  // '#' and fails the match below.
  if (!color.empty() && color[0] == '#') color.erase(0, 1);
  // Static, so that the pattern is compiled on the first call and then reused.
  static const std::regex hex("^[0-9a-fA-F]{6}$");
  if (!std::regex_match(color, hex)) return std::nullopt;
  return lower(color);
}

Answer labels(Call& c) { return page(c.s, c, c.repo->labels); }

// Checks the name, the colour and then duplicates before it takes an ID, so a refused request
// leaves the repository as it was. Names are compared without regard to case: "bug" is refused
// where "Bug" exists.
Answer createLabel(Call& c) {
  State& s = c.s;
  Repo& repo = *c.repo;
  std::string name = str(c.body, "name"), color = str(c.body, "color");
  if (name.empty()) return message(422, "name is empty");
  if (!labelColor(color)) return message(422, "color " + color + " is not a hex colour");
  for (const auto& l : repo.labels)
    if (lower(str(l, "name")) == lower(name)) return message(409, "label " + name + " already exists");
  // The colour can be dereferenced below because the same text has passed labelColor above;
  // "#FFAA00" is stored as "ffaa00".
  Json l{{"id", s.newID()},
         {"name", name},
         {"color", *labelColor(color)},
         {"description", str(c.body, "description")},
         {"exclusive", c.body.value("exclusive", false)},
         {"is_archived", false}};
  // Set after the record is built, since the address ends in the ID just taken.
  l["url"] = s.base + "/api/v1/repos/" + s.fullName(repo) + "/labels/" + std::to_string(l.value("id", 0));
  repo.labels.push_back(l);
  return json(201, l);
}

// The label the route's hole names by its ID.
std::vector<Json>::iterator labelOf(Call& c) {
  // The hole may be no number; then `id` is empty, nothing matches, and the end iterator makes the
  // callers answer that the label is missing.
  auto id = number(c[0]);
  auto& list = c.repo->labels;
  return std::find_if(list.begin(), list.end(), [&](const Json& l) { return id && l.value("id", 0) == *id; });
}

Answer label(Call& c) {
  auto it = labelOf(c);
  if (it == c.repo->labels.end()) return missing("label", "id: " + c[0]);
  return json(200, *it);
}

// Issues hold their own copies of label records, so the label has to be taken out of each issue as
// well as out of the repository's list.
Answer deleteLabel(Call& c) {
  auto it = labelOf(c);
  if (it == c.repo->labels.end()) return missing("label", "id: " + c[0]);
  const std::int64_t id = it->value("id", 0);
  for (auto& [n, issue] : c.repo->issues) {
    // Rebuilt as an array, so an issue that loses its last label keeps [] and not null. Deleting
    // label 3 from labels 3 and 5 leaves just 5.
    Json kept = Json::array();
    for (const auto& l : issue["labels"])
      if (l.value("id", 0) != id) kept.push_back(l);
    issue["labels"] = kept;
  }
  // Comes last because erasing invalidates `it`; the loop above changes the issues and not this
  // list.
  c.repo->labels.erase(it);
  return noContent();
}

// Works on a copy of the body so that the colour can be normalised there, and writes to the label
// after the name and colour have both passed, so a refused edit changes nothing.
Answer editLabel(Call& c) {
  auto it = labelOf(c);
  if (it == c.repo->labels.end()) return missing("label", "id: " + c[0]);
  Json edit = c.body;
  if (has(edit, "name")) {
    const std::string name = str(edit, "name");
    if (name.empty()) return message(422, "name is empty");
    // The label itself is skipped by address, which lets "bug" be renamed to "Bug".
    for (const auto& l : c.repo->labels)
      if (&l != &*it && lower(str(l, "name")) == lower(name)) return message(409, "label " + name + " already exists");
  }
  if (has(edit, "color")) {
    auto color = labelColor(str(edit, "color"));
    if (!color) return message(422, "color " + str(edit, "color") + " is not a hex colour");
    edit["color"] = *color;
  }
  // Copies just these fields, so a body can't change the label's id or url.
  for (const char* k : {"name", "color", "description", "exclusive", "is_archived"})
    if (has(edit, k)) (*it)[k] = edit[k];
  return json(200, *it);
}

// Filters by state and title first and pages the result, so the total that page reports counts the
// matches and not all the milestones.
Answer milestones(Call& c) {
  std::string state = c.r.Param("state");
  if (state.empty()) state = "open";
  std::string name = c.r.Param("name");
  Json list = Json::array();
  for (const auto& m : c.repo->milestones) {
    // "all" turns this filter off; any other value must equal the stored state exactly.
    if (state != "all" && str(m, "state") != state) continue;
    if (!name.empty() && !containsFold(str(m, "title"), name)) continue;
    list.push_back(c.s.milestoneRecord(*c.repo, m));
  }
  return page(c.s, c, list);
}

// The title must be unique without regard to case, and closed milestones count too.
Answer createMilestone(Call& c) {
  State& s = c.s;
  std::string title = str(c.body, "title");
  if (title.empty()) return message(422, "title is empty");
  for (const auto& m : c.repo->milestones)
    if (lower(str(m, "title")) == lower(title)) return message(409, "milestone " + title + " already exists");
  std::string state = str(c.body, "state");
  // Any state but "closed" creates an open milestone, whose closed_at is null. A due_on the body
  // lacks is stored as null.
  Json m{{"id", s.newID()},
         {"title", title},
         {"description", str(c.body, "description")},
         {"state", state == "closed" ? "closed" : "open"},
         {"created_at", UTCNowText()},
         {"updated_at", UTCNowText()},
         {"closed_at", state == "closed" ? Json(UTCNowText()) : Json()},
         {"due_on", c.body.value("due_on", Json())}};
  c.repo->milestones.push_back(m);
  return json(201, s.milestoneRecord(*c.repo, m));
}

// The milestone the route's hole names by its ID or its title.
std::vector<Json>::iterator milestoneOf(Call& c) {
  auto& list = c.repo->milestones;
  // The first match in list order wins. A title has to match exactly here, case included, unlike
  // in the duplicate checks.
  return std::find_if(list.begin(), list.end(), [&](const Json& m) {
    return std::to_string(m.value("id", 0)) == c[0] || str(m, "title") == c[0];
  });
}

Reply noMilestone(const Call& c) {
  return missing("milestone", "repo_id: " + std::to_string(c.repo->meta.value("id", 0)) + ", name: " + c[0]);
}

Answer milestone(Call& c) {
  auto it = milestoneOf(c);
  if (it == c.repo->milestones.end()) return noMilestone(c);
  return json(200, c.s.milestoneRecord(*c.repo, *it));
}

// A body field that is absent leaves the stored one alone; updated_at is renewed by any edit that
// succeeds.
Answer editMilestone(Call& c) {
  auto it = milestoneOf(c);
  if (it == c.repo->milestones.end()) return noMilestone(c);
  // The client sends an unchanged title as "".
  if (!str(c.body, "title").empty()) {
    // Skips the milestone being edited by address, so its title may change in case alone.
    for (const auto& other : c.repo->milestones)
      if (&other != &*it && lower(str(other, "title")) == lower(str(c.body, "title")))
        return message(409, "milestone " + str(c.body, "title") + " already exists");
    (*it)["title"] = c.body["title"];
  }
  for (const char* k : {"description", "due_on"})
    if (has(c.body, k)) (*it)[k] = c.body[k];
  // Closing stamps closed_at with the present time, and reopening sets it back to null.
  if (has(c.body, "state")) {
    const std::string state = str(c.body, "state");
    if (state != "open" && state != "closed") return message(422, "state " + state + " is neither open nor closed");
    (*it)["state"] = c.body["state"];
    (*it)["closed_at"] = c.body["state"] == "closed" ? Json(UTCNowText()) : Json();
  }
  (*it)["updated_at"] = UTCNowText();
  return json(200, c.s.milestoneRecord(*c.repo, *it));
}

Answer deleteMilestone(Call& c) {
  auto it = milestoneOf(c);
  if (it == c.repo->milestones.end()) return noMilestone(c);
  std::int64_t id = it->value("id", 0);
  // contains is asked first because operator[] would add a null "milestone" to an issue without
  // one, and is_object because value throws on anything but an object.
  for (auto& [n, issue] : c.repo->issues)
    if (issue.contains("milestone") && issue["milestone"].is_object() && issue["milestone"].value("id", 0) == id)
      issue["milestone"] = nullptr;
  c.repo->milestones.erase(it);
  return noContent();
}

// The rows below carry these texts as the message of the 403 sent to an account without write
// access.
constexpr const char* kLabels = "only people with write access can create or change labels";
constexpr const char* kMilestones = "only people with write access can create or change milestones";

// The first two holes of each path are the owner and the repository, which are removed before a
// handler runs; the ID or title after them is therefore c[0].
const Row kRows[] = {
    reader("GET", "/repos/{}/{}/labels", labels),
    writer("POST", "/repos/{}/{}/labels", kLabels, createLabel),
    reader("GET", "/repos/{}/{}/labels/{}", label),
    writer("PATCH", "/repos/{}/{}/labels/{}", kLabels, editLabel),
    writer("DELETE", "/repos/{}/{}/labels/{}", kLabels, deleteLabel),
    reader("GET", "/repos/{}/{}/milestones", milestones),
    writer("POST", "/repos/{}/{}/milestones", kMilestones, createMilestone),
    reader("GET", "/repos/{}/{}/milestones/{}", milestone),
    writer("PATCH", "/repos/{}/{}/milestones/{}", kMilestones, editMilestone),
    writer("DELETE", "/repos/{}/{}/milestones/{}", kMilestones, deleteMilestone),
};

}  // namespace

// The span points into a static array, so it and the addresses of its rows stay valid for as long
// as the program runs.
std::span<const Row> labelRows() { return kRows; }

}  // namespace vn::testing::forge
