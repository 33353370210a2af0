// The tags of a repository on the server and the rules that protect them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "sdk/branches.h"

namespace vn::services {

struct Tag {
  std::string Name;
  std::string Message;
  std::string Commit;
  std::string ID;
  bool Annotated = false;
  std::string ZipballURL;
  std::string TarballURL;
  // Read from the tag object, for annotated tags only.
  std::optional<std::string> Tagger;
  std::optional<std::string> TaggerEmail;
  std::optional<std::string> TaggedAt;
  bool Verified = false;
  std::string VerificationReason;
};
VN_RECORD(Tag, VN_FIELD(Name, "name"), VN_FIELD(Message, "message"), VN_FIELD(Commit, "commit"), VN_FIELD(ID, "id"),
          VN_FIELD(Annotated, "annotated"), VN_FIELD(ZipballURL, "zipball_url"), VN_FIELD(TarballURL, "tarball_url"),
          VN_FIELD(Tagger, "tagger"), VN_FIELD(TaggerEmail, "tagger_email"), VN_FIELD(TaggedAt, "tagged_at,date-time"),
          VN_FIELD(Verified, "verified"), VN_FIELD(VerificationReason, "verification_reason"));

Tag tagFrom(const sdk::Tag& t);

struct Tags {
  transport::Client Client;

  Result<Page<Tag>> List(const Ctx& ctx, const std::string& repository, std::int64_t size, std::int64_t page) const;
  Result<Tag> View(const Ctx& ctx, const std::string& repository, const std::string& name) const;
  // The tag with its tag object's fields; a lightweight tag, or a tag object
  // the server does not find, comes back unchanged.
  Result<Tag> WithTagObject(const Ctx& ctx, const std::string& repository, const Tag& tag) const;
  // WithTagObject of every tag, side by side; a failed one is an empty Tag
  // in its place, and the errors are joined in index order.
  struct Objects {
    std::vector<Tag> Tags;
    Error Err;
  };
  Objects WithTagObjects(const Ctx& ctx, const std::string& repository, const std::vector<Tag>& tags) const;
  // An empty target is the default branch's head; an empty message makes a
  // lightweight tag.
  Result<Tag> Create(const Ctx& ctx, const std::string& repository, const std::string& name, const std::string& target,
                     const std::string& message) const;
  Error Delete(const Ctx& ctx, const std::string& repository, const std::string& name) const;
};

struct TagProtection {
  std::int64_t ID = 0;
  std::string NamePattern;
  std::vector<std::string> Users;
  std::vector<std::string> Teams;
  std::optional<std::string> CreatedAt;
  std::optional<std::string> UpdatedAt;
};
VN_RECORD(TagProtection, VN_FIELD(ID, "id"), VN_FIELD(NamePattern, "name_pattern"), VN_FIELD(Users, "users"),
          VN_FIELD(Teams, "teams"), VN_FIELD(CreatedAt, "created_at,date-time"),
          VN_FIELD(UpdatedAt, "updated_at,date-time"));

TagProtection tagProtectionFrom(const sdk::TagProtection& p);

// The users and teams a protect command asks for; an absent list leaves that
// list of an existing rule unchanged.
struct TagProtectionChanges {
  std::optional<std::vector<std::string>> Users;
  std::optional<std::vector<std::string>> Teams;

  struct Left {
    std::vector<std::string> Users;
    std::vector<std::string> Teams;
  };
  // The requested names the stored rule does not list.
  Left Unlisted(const TagProtection& stored) const;
};

// "a tag protection rule needs at least one user or team that may create the tags"
extern const errors::Sentinel ErrTagProtectionNeedsNames;

// Rule IDs by pattern, kept for one command.
using TagRuleIDs = std::map<std::string, std::int64_t>;

struct TagProtections {
  transport::Client Client;

  struct Protected {
    TagProtection Rule;
    bool Created = false;
  };

  Result<std::vector<TagProtection>> List(const Ctx& ctx, const std::string& repository) const;
  // The first rule listed wins when two share a pattern.
  Result<TagRuleIDs> RuleIDs(const Ctx& ctx, const std::string& repository) const;
  Result<Protected> Protect(const Ctx& ctx, const std::string& repository, const std::string& pattern, TagRuleIDs& ids,
                            const TagProtectionChanges& changes) const;
  Error Unprotect(const Ctx& ctx, const std::string& repository, const std::string& pattern, TagRuleIDs& ids) const;
  Result<bool> OwnerIsOrganization(const Ctx& ctx, const std::string& owner) const;
};

}  // namespace vn::services
