// Releases and their assets.
#include <functional>

#include "internal/testing/forge/route.h"
#include "internal/testing/wire.h"

namespace vn::testing::forge {
namespace {

// One part of a multipart form as the forge records it: its file name and
// content, for the part named `field`.
std::optional<std::pair<std::string, std::string>> formFile(const RecordedRequest& r, const std::string& field) {
  // The boundary is whatever follows "boundary=" (9 characters) in the Content-Type, with the two
  // dashes that open a delimiter line put before it: boundary=XY is searched for as --XY.
  std::string type = r.Header("Content-Type");
  auto at = type.find("boundary=");
  if (at == std::string::npos) return std::nullopt;
  std::string boundary = "--" + type.substr(at + 9);
  const std::string& body = r.body;
  for (auto start = body.find(boundary); start != std::string::npos;) {
    // A part is its delimiter and headers up to a blank line, then content up to the next CRLF and
    // delimiter. The closing --XY-- has no headers after it, so a search that matched no part ends
    // here with nullopt.
    auto head_end = body.find("\r\n\r\n", start);
    if (head_end == std::string::npos) return std::nullopt;
    std::string head = body.substr(start, head_end - start);
    auto next = body.find("\r\n" + boundary, head_end + 4);
    if (next == std::string::npos) return std::nullopt;
    if (head.find("name=\"" + field + "\"") != std::string::npos) {
      std::string filename;
      auto f = head.find("filename=\"");
      // With filename="a.zip" found at 40, the name starts at 50 and its closing quote is at 55,
      // which leaves 55 - 40 - 10 = 5 characters.
      if (f != std::string::npos) filename = head.substr(f + 10, head.find('"', f + 10) - f - 10);
      return std::make_pair(filename, body.substr(head_end + 4, next - head_end - 4));
    }
    // Steps over the CRLF so that the next round starts on the delimiter itself and reads the
    // headers of the part it opens.
    start = next + 2;
  }
  return std::nullopt;
}

// Tags the release's target unless its tag exists; "" when it is tagged,
// else why not.
std::string makeTag(const State& s, const Repo& repo, const Json& rel) {
  std::string tag = str(rel, "tag_name");
  // Without a git root there is nothing to tag. A tag that exists stays on its commit, whatever
  // target the release names.
  if (s.git_root.empty() || !s.tip(repo, "refs/tags/" + tag).empty()) return "";
  std::string target = str(rel, "target_commitish");
  if (target.empty()) target = repo.meta.value("default_branch", "main");
  // The target is tried as a branch first, and passed to tip() as it stands only when no such
  // branch exists, so a branch wins over another meaning of the name.
  std::string sha = s.branchTip(repo, target);
  if (sha.empty()) sha = s.tip(repo, target);
  if (sha.empty()) return "target " + target + " does not exist";
  // Git judges the name here: update-ref refuses one that breaks its rules for refs, such as
  // v1..2, and both callers turn the returned text into a 422.
  if (gitIn(s.gitDir(repo), {"update-ref", "refs/tags/" + tag, sha, ""}).exit_code != 0)
    return "tag " + tag + " is not a valid name";
  return "";
}

// Keeps the stored order. A filter applies only when its parameter is given: "true" keeps the
// flagged releases and any other text keeps the rest, so draft=false drops the drafts.
Answer releases(Call& c) {
  std::string draft = c.r.Param("draft"), pre = c.r.Param("pre-release");
  Json list = Json::array();
  for (const auto& rel : c.repo->releases) {
    if (!draft.empty() && rel.value("draft", false) != (draft == "true")) continue;
    if (!pre.empty() && rel.value("prerelease", false) != (pre == "true")) continue;
    list.push_back(c.s.releaseRecord(*c.repo, rel));
  }
  return page(c.s, c, list);
}

// Nothing joins the list until the tag name is known to be free and, unless the release is a
// draft, makeTag has succeeded. A refusal by makeTag uses up an ID but leaves the releases as they
// were.
Answer createRelease(Call& c) {
  State& s = c.s;
  Repo& repo = *c.repo;
  std::string tag = str(c.body, "tag_name");
  if (tag.empty()) return message(422, "tag_name is empty");
  // Drafts count too. With the same check in editRelease this keeps tag names unique, so
  // releaseOfTag can stop at its first match.
  for (const auto& rel : repo.releases)
    if (str(rel, "tag_name") == tag) return message(409, "release " + tag + " already exists");
  Json rel{{"id", s.newID()},
           {"tag_name", tag},
           {"target_commitish", str(c.body, "target_commitish")},
           {"name", str(c.body, "name")},
           {"body", str(c.body, "body")},
           {"draft", c.body.value("draft", false)},
           {"prerelease", c.body.value("prerelease", false)},
           {"created_at", UTCNowText()},
           {"published_at", c.body.value("draft", false) ? Json() : Json(UTCNowText())},
           {"author", s.meUser()},
           {"assets", Json::array()}};
  if (str(rel, "target_commitish").empty()) rel["target_commitish"] = repo.meta.value("default_branch", "main");
  // A draft gets no tag and a null published_at; editRelease supplies both once the draft is
  // published.
  if (!rel["draft"].get<bool>())
    if (auto why = makeTag(s, repo, rel); !why.empty()) return message(422, why);
  // New releases go to the front because latestRelease takes the first that qualifies; appended
  // ones would make it answer with the oldest.
  repo.releases.insert(repo.releases.begin(), rel);
  return json(201, s.releaseRecord(repo, rel));
}

// Goes by position, not by date: with a prerelease v3 in front of v2 and v1, the answer is v2.
Answer latestRelease(Call& c) {
  for (const auto& rel : c.repo->releases)
    if (!rel.value("draft", false) && !rel.value("prerelease", false))
      return json(200, c.s.releaseRecord(*c.repo, rel));
  return missing("release", "id: 0, tag_name: latest");
}

// The release of the tag the route's hole names.
std::vector<Json>::iterator releaseOfTag(Call& c) {
  auto& list = c.repo->releases;
  return std::find_if(list.begin(), list.end(), [&](const Json& rel) { return str(rel, "tag_name") == c[0]; });
}

Answer releaseByTag(Call& c) {
  auto it = releaseOfTag(c);
  if (it == c.repo->releases.end()) return missing("release", "id: 0, tag_name: " + c[0]);
  return json(200, c.s.releaseRecord(*c.repo, *it));
}

// Removes the record and leaves the git tag, so a later release of the same tag name keeps that
// tag's commit.
Answer deleteReleaseByTag(Call& c) {
  auto it = releaseOfTag(c);
  if (it == c.repo->releases.end()) return missing("release", "id: 0, tag_name: " + c[0]);
  c.repo->releases.erase(it);
  return noContent();
}

// The release the route's first hole names by its ID, or null; nullopt in
// `answer` unless it is missing.
Json* releaseOf(Call& c, Answer* answer) {
  // A hole that is no number leaves `answer` at nullopt, which ends as a 501 and not as a missing
  // release. IDs are then compared as text, so 7 finds the release with ID 7 but 07 does not.
  if (!number(c[0])) return nullptr;
  for (auto& rel : c.repo->releases)
    if (std::to_string(rel.value("id", 0)) == c[0]) return &rel;
  *answer = missing("release", "id: " + c[0] + ", tag_name: ");
  return nullptr;
}

Answer release(Call& c) {
  Answer answer;
  Json* rel = releaseOf(c, &answer);
  return rel ? json(200, c.s.releaseRecord(*c.repo, *rel)) : answer;
}

Answer deleteRelease(Call& c) {
  Answer answer;
  Json* rel = releaseOf(c, &answer);
  if (!rel) return answer;
  // `rel` points into the vector's contiguous storage, so its distance from data() is its index: 2
  // for the third release. After the erase it must not be used.
  c.repo->releases.erase(c.repo->releases.begin() + (rel - c.repo->releases.data()));
  return noContent();
}

// Works on a copy and stores it only once the duplicate check and makeTag have passed, so a
// refused edit leaves the release untouched.
Answer editRelease(Call& c) {
  State& s = c.s;
  Answer answer;
  Json* rel = releaseOf(c, &answer);
  if (!rel) return answer;
  // An empty text leaves the field as it is.
  Json copy = *rel;
  for (const char* k : {"tag_name", "target_commitish", "name", "body"})
    if (!str(c.body, k).empty()) copy[k] = c.body[k];
  // The flags go by presence, not by value, so an explicit false counts; that is how a draft gets
  // published.
  for (const char* k : {"draft", "prerelease"})
    if (has(c.body, k)) copy[k] = c.body[k];
  // The release itself is left out by address; otherwise an edit that keeps its tag name would
  // conflict with itself.
  for (const auto& other : c.repo->releases)
    if (&other != rel && str(other, "tag_name") == str(copy, "tag_name"))
      return message(409, "release " + str(copy, "tag_name") + " already exists");
  // Runs for every edit that ends with a published release, so a changed tag_name gets its tag as
  // well. The publishing time is set only while it is null, and later edits keep it.
  if (!copy.value("draft", false)) {
    if (auto why = makeTag(s, *c.repo, copy); !why.empty()) return message(422, why);
    if (copy["published_at"].is_null()) copy["published_at"] = UTCNowText();
  }
  *rel = copy;
  return json(200, s.releaseRecord(*c.repo, *rel));
}

Answer assets(Call& c) {
  Answer answer;
  Json* rel = releaseOf(c, &answer);
  if (!rel) return answer;
  Json list = Json::array();
  for (const auto& a : (*rel)["assets"]) list.push_back(c.s.assetRecord(a));
  return page(c.s, c, list);
}

// The record goes into the release and the content into `files`, tied together by the uuid. A name
// in the query wins over the file name in the form.
Answer uploadAsset(Call& c) {
  State& s = c.s;
  Answer answer;
  Json* rel = releaseOf(c, &answer);
  if (!rel) return answer;
  auto file = formFile(c.r, "attachment");
  if (!file) return message(422, "the form has no attachment");
  std::string name = c.r.Param("name");
  if (name.empty()) name = file->first;
  if (name.empty()) return message(422, "the attachment has no name");
  // A release may hold several assets of one name, as a replacement
  // is uploaded before the asset it replaces is deleted.
  std::int64_t id = s.newID();
  // The ID tells two uploads of the same content apart; the suffix is the low 24 bits of the
  // content's hash, a number from 0 to 16777215.
  std::string uuid = "a" + std::to_string(id) + "-" + std::to_string(std::hash<std::string>{}(file->second) & 0xffffff);
  Json a{
      {"id", id},    {"name", name}, {"size", file->second.size()}, {"download_count", 0}, {"created_at", UTCNowText()},
      {"uuid", uuid}};
  s.files[uuid] = file->second;
  (*rel)["assets"].push_back(a);
  return json(201, s.assetRecord(a));
}

// The asset the route's second hole names of the release of its first.
Json* assetOf(Call& c, Answer* answer) {
  Json* rel = releaseOf(c, answer);
  if (!rel) return nullptr;
  // Only this release's assets are searched, so the ID of another release's asset is not found.
  // The pointer returned leads into this array and holds only until the array changes.
  for (auto& a : (*rel)["assets"])
    if (std::to_string(a.value("id", 0)) == c[1]) return &a;
  *answer = notFound("asset " + c[1]);
  return nullptr;
}

Answer asset(Call& c) {
  Answer answer;
  Json* a = assetOf(c, &answer);
  return a ? json(200, c.s.assetRecord(*a)) : answer;
}

// The uuid stays as it is, so the content is still found under its old key.
Answer renameAsset(Call& c) {
  Answer answer;
  Json* a = assetOf(c, &answer);
  if (!a) return answer;
  if (str(c.body, "name").empty()) return message(422, "name is empty");
  (*a)["name"] = c.body["name"];
  return json(201, c.s.assetRecord(*a));
}

Answer deleteAsset(Call& c) {
  Answer answer;
  Json* a = assetOf(c, &answer);
  if (!a) return answer;
  // assetOf hands back the asset alone, so its release is looked up again for the list. This
  // cannot fail, as assetOf has just found it by the same hole.
  Json* rel = releaseOf(c, &answer);
  // Has to come before the erase below: `a` points into the list, and its uuid cannot be read once
  // the element is gone.
  c.s.files.erase(str(*a, "uuid"));
  Json& list = (*rel)["assets"];
  for (auto it = list.begin(); it != list.end(); ++it)
    if (&*it == a) {
      // The loop must end here, since erasing invalidates the iterator it runs on.
      list.erase(it);
      break;
    }
  return noContent();
}

constexpr const char* kReleases = "only people with write access can publish or change releases";

// The "latest" row has to stand before the GET row that takes an ID, as the first fit answers;
// otherwise "latest" would be read as an ID and, being no number, end in a 501.
const Row kRows[] = {
    reader("GET", "/repos/{}/{}/releases", releases),
    writer("POST", "/repos/{}/{}/releases", kReleases, createRelease),
    reader("GET", "/repos/{}/{}/releases/latest", latestRelease),
    reader("GET", "/repos/{}/{}/releases/tags/{}", releaseByTag),
    writer("DELETE", "/repos/{}/{}/releases/tags/{}", kReleases, deleteReleaseByTag),
    reader("GET", "/repos/{}/{}/releases/{}", release),
    writer("PATCH", "/repos/{}/{}/releases/{}", kReleases, editRelease),
    writer("DELETE", "/repos/{}/{}/releases/{}", kReleases, deleteRelease),
    reader("GET", "/repos/{}/{}/releases/{}/assets", assets),
    writer("POST", "/repos/{}/{}/releases/{}/assets", kReleases, uploadAsset),
    reader("GET", "/repos/{}/{}/releases/{}/assets/{}", asset),
    writer("PATCH", "/repos/{}/{}/releases/{}/assets/{}", kReleases, renameAsset),
    writer("DELETE", "/repos/{}/{}/releases/{}/assets/{}", kReleases, deleteAsset),
};

}  // namespace

std::span<const Row> releaseRows() { return kRows; }

}  // namespace vn::testing::forge
