// Releases and the files attached to them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/attachment.h"
#include "sdk/core.h"
#include "sdk/users.h"

namespace vn::sdk {

class Client;

struct Release {
  std::int64_t ID = 0;
  std::string TagName;
  std::string Target;
  std::string Title;
  std::string Note;
  std::string URL;
  std::string HTMLURL;
  std::string TarURL;
  std::string ZipURL;
  bool IsDraft = false;
  bool IsPrerelease = false;
  Time CreatedAt;
  Time PublishedAt;
  std::optional<User> Publisher;
  std::vector<Attachment> Attachments;
};
VN_RECORD(Release, VN_FIELD(ID, "id"), VN_FIELD(TagName, "tag_name"), VN_FIELD(Target, "target_commitish"),
          VN_FIELD(Title, "name"), VN_FIELD(Note, "body"), VN_FIELD(URL, "url"), VN_FIELD(HTMLURL, "html_url"),
          VN_FIELD(TarURL, "tarball_url"), VN_FIELD(ZipURL, "zipball_url"), VN_FIELD(IsDraft, "draft"),
          VN_FIELD(IsPrerelease, "prerelease"), VN_FIELD(CreatedAt, "created_at"),
          VN_FIELD(PublishedAt, "published_at"), VN_FIELD(Publisher, "author"), VN_FIELD(Attachments, "assets"));

struct CreateReleaseOption {
  std::string TagName;
  std::string Target;
  std::string Title;
  std::string Note;
  bool IsDraft = false;
  bool IsPrerelease = false;
  Error Validate() const;
};
VN_RECORD(CreateReleaseOption, VN_FIELD(TagName, "tag_name"), VN_FIELD(Target, "target_commitish"),
          VN_FIELD(Title, "name"), VN_FIELD(Note, "body"), VN_FIELD(IsDraft, "draft"),
          VN_FIELD(IsPrerelease, "prerelease"));

struct EditReleaseOption {
  std::string TagName;
  std::string Target;
  std::string Title;
  std::string Note;
  std::optional<bool> IsDraft;
  std::optional<bool> IsPrerelease;
};
VN_RECORD(EditReleaseOption, VN_FIELD(TagName, "tag_name"), VN_FIELD(Target, "target_commitish"),
          VN_FIELD(Title, "name"), VN_FIELD(Note, "body"), VN_FIELD(IsDraft, "draft"),
          VN_FIELD(IsPrerelease, "prerelease"));

struct ListReleasesOptions {
  ListOptions List;
  std::optional<bool> IsDraft;
  std::optional<bool> IsPreRelease;
  // The query of the values as they stand.
  std::string QueryEncode() const;
};

struct ListReleaseAttachmentsOptions {
  ListOptions List;
};

class ReleasesService {
 public:
  explicit ReleasesService(Client* c) : client(c) {}
  Client* client;

  Answer<std::vector<Release>> ListReleases(const Context& ctx, std::string owner, std::string repo,
                                            ListReleasesOptions opt);
  Answer<Release> GetRelease(const Context& ctx, std::string owner, std::string repo, std::int64_t id);
  Answer<Release> GetLatestRelease(const Context& ctx, std::string owner, std::string repo);
  Answer<Release> GetReleaseByTag(const Context& ctx, std::string owner, std::string repo, std::string tag);
  Answer<Release> CreateRelease(const Context& ctx, std::string owner, std::string repo,
                                const CreateReleaseOption& opt);
  Answer<Release> EditRelease(const Context& ctx, std::string owner, std::string repo, std::int64_t id,
                              const EditReleaseOption& opt);
  Answer<> DeleteRelease(const Context& ctx, std::string owner, std::string repo, std::int64_t id);
  Answer<> DeleteReleaseByTag(const Context& ctx, std::string owner, std::string repo, std::string tag);

  Answer<std::vector<Attachment>> ListReleaseAttachments(const Context& ctx, std::string owner, std::string repo,
                                                         std::int64_t release, ListReleaseAttachmentsOptions opt);
  Answer<Attachment> GetReleaseAttachment(const Context& ctx, std::string owner, std::string repo, std::int64_t release,
                                          std::int64_t id);
  // Streams `file` as a multipart form; the file is closed when the call
  // returns.
  Answer<Attachment> CreateReleaseAttachment(const Context& ctx, std::string owner, std::string repo,
                                             std::int64_t release, transport::BodyPtr file, std::string_view fileName);
  Answer<Attachment> EditReleaseAttachment(const Context& ctx, std::string owner, std::string repo,
                                           std::int64_t release, std::int64_t id, const EditAttachmentOptions& opt);
  Answer<> DeleteReleaseAttachment(const Context& ctx, std::string owner, std::string repo, std::int64_t release,
                                   std::int64_t id);
};

}  // namespace vn::sdk
