// What the instance says about itself: templates, server-side rendering,
// node information and signing keys, and instance-wide settings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sdk/core.h"

namespace vn::sdk {

// A forward declaration is enough because the services only store a Client pointer. Code that
// calls through the pointer needs sdk/client.h.
class Client;

// Result of GetGlobalUISettings. Keys the server leaves out keep the defaults, so an empty list
// can mean either "none" or "not sent".
struct GlobalUISettings {
  std::string DefaultTheme;
  std::vector<std::string> AllowedReactions;
  std::vector<std::string> CustomEmojis;
};
// Ties each member to its JSON key. The string is the wire name, so members can be renamed freely
// while the strings have to match the server. A new member needs its own VN_FIELD entry to take
// part.
VN_RECORD(GlobalUISettings, VN_FIELD(DefaultTheme, "default_theme"), VN_FIELD(AllowedReactions, "allowed_reactions"),
          VN_FIELD(CustomEmojis, "custom_emojis"));

// The flags are phrased in the negative, so the false defaults read as "feature available". A
// reply without "lfs_disabled" therefore looks the same as one that sends false.
struct GlobalRepoSettings {
  bool MirrorsDisabled = false;
  bool HTTPGitDisabled = false;
  bool MigrationsDisabled = false;
  bool StarsDisabled = false;
  bool TimeTrackingDisabled = false;
  bool LFSDisabled = false;
};
VN_RECORD(GlobalRepoSettings, VN_FIELD(MirrorsDisabled, "mirrors_disabled"),
          VN_FIELD(HTTPGitDisabled, "http_git_disabled"), VN_FIELD(MigrationsDisabled, "migrations_disabled"),
          VN_FIELD(StarsDisabled, "stars_disabled"), VN_FIELD(TimeTrackingDisabled, "time_tracking_disabled"),
          VN_FIELD(LFSDisabled, "lfs_disabled"));

// Limits are 64-bit and start at 0, so a 0 may be a key the server did not send and should not be
// used blindly as a page size or divisor.
struct GlobalAPISettings {
  std::int64_t MaxResponseItems = 0;
  std::int64_t DefaultPagingNum = 0;
  std::int64_t DefaultGitTreesPerPage = 0;
  std::int64_t DefaultMaxBlobSize = 0;
};
VN_RECORD(GlobalAPISettings, VN_FIELD(MaxResponseItems, "max_response_items"),
          VN_FIELD(DefaultPagingNum, "default_paging_num"),
          VN_FIELD(DefaultGitTreesPerPage, "default_git_trees_per_page"),
          VN_FIELD(DefaultMaxBlobSize, "default_max_blob_size"));

// Enabled is phrased positively, unlike the flags in GlobalRepoSettings, so its false default
// reads as "attachments off". AllowedTypes is one string as sent, not a split list.
struct GlobalAttachmentSettings {
  bool Enabled = false;
  std::string AllowedTypes;
  std::int64_t MaxSize = 0;
  std::int64_t MaxFiles = 0;
};
VN_RECORD(GlobalAttachmentSettings, VN_FIELD(Enabled, "enabled"), VN_FIELD(AllowedTypes, "allowed_types"),
          VN_FIELD(MaxSize, "max_size"), VN_FIELD(MaxFiles, "max_files"));

// Returned for a single template; ListGitignores yields bare name strings without the Source text.
struct GitignoreTemplateInfo {
  std::string Name;
  std::string Source;
};
VN_RECORD(GitignoreTemplateInfo, VN_FIELD(Name, "name"), VN_FIELD(Source, "source"));

// List entries have no license text. Body and Implementation come only with LicenseTemplateInfo,
// which takes a GetLicense call per license.
struct LicensesTemplateListEntry {
  std::string Key;
  std::string Name;
  std::string URL;
};
VN_RECORD(LicensesTemplateListEntry, VN_FIELD(Key, "key"), VN_FIELD(Name, "name"), VN_FIELD(URL, "url"));

struct LicenseTemplateInfo {
  std::string Key;
  std::string Name;
  std::string URL;
  std::string Body;
  std::string Implementation;
};
VN_RECORD(LicenseTemplateInfo, VN_FIELD(Key, "key"), VN_FIELD(Name, "name"), VN_FIELD(URL, "url"),
          VN_FIELD(Body, "body"), VN_FIELD(Implementation, "implementation"));

// One label within a template; GetLabel returns a vector of these. Exclusive stays false when the
// reply has no such key.
struct LabelTemplate {
  std::string Name;
  std::string Color;
  std::string Description;
  bool Exclusive = false;
};
VN_RECORD(LabelTemplate, VN_FIELD(Name, "name"), VN_FIELD(Color, "color"), VN_FIELD(Description, "description"),
          VN_FIELD(Exclusive, "exclusive"));

// Request record for RenderMarkdown. Inside this struct the name Context means the string member
// and hides the Context type that the service methods take.
struct MarkdownOption {
  std::string Text;
  std::string Mode;
  std::string Context;
  bool Wiki = false;
};
// These keys are capitalised, unlike the lower-case ones of the reply records, and have to stay so
// to match what the endpoint is sent.
VN_RECORD(MarkdownOption, VN_FIELD(Text, "Text"), VN_FIELD(Mode, "Mode"), VN_FIELD(Context, "Context"),
          VN_FIELD(Wiki, "Wiki"));

// Has the members of MarkdownOption plus FilePath, but is a separate type, so a field added to one
// does not appear in the other.
struct MarkupOption {
  std::string Text;
  std::string Mode;
  std::string Context;
  std::string FilePath;
  bool Wiki = false;
};
VN_RECORD(MarkupOption, VN_FIELD(Text, "Text"), VN_FIELD(Mode, "Mode"), VN_FIELD(Context, "Context"),
          VN_FIELD(FilePath, "FilePath"), VN_FIELD(Wiki, "Wiki"));

// The NodeInfo parts are declared from the inside out, because a struct held by value has to be
// complete before the struct that contains it.
struct NodeInfoSoftware {
  std::string Name;
  std::string Version;
  std::string Repository;
  std::string Homepage;
};
VN_RECORD(NodeInfoSoftware, VN_FIELD(Name, "name"), VN_FIELD(Version, "version"), VN_FIELD(Repository, "repository"),
          VN_FIELD(Homepage, "homepage"));

struct NodeInfoServices {
  std::vector<std::string> Inbound;
  std::vector<std::string> Outbound;
};
VN_RECORD(NodeInfoServices, VN_FIELD(Inbound, "inbound"), VN_FIELD(Outbound, "outbound"));

struct NodeInfoUsageUsers {
  std::int64_t Total = 0;
  std::int64_t ActiveHalfyear = 0;
  std::int64_t ActiveMonth = 0;
};
// NodeInfo keys are camelCase, such as "activeHalfyear", where the settings records use snake_case
// such as "max_response_items".
VN_RECORD(NodeInfoUsageUsers, VN_FIELD(Total, "total"), VN_FIELD(ActiveHalfyear, "activeHalfyear"),
          VN_FIELD(ActiveMonth, "activeMonth"));

struct NodeInfoUsage {
  NodeInfoUsageUsers Users;
  std::int64_t LocalPosts = 0;
  std::int64_t LocalComments = 0;
};
VN_RECORD(NodeInfoUsage, VN_FIELD(Users, "users"), VN_FIELD(LocalPosts, "localPosts"),
          VN_FIELD(LocalComments, "localComments"));

// Top of the /nodeinfo reply. Nested records are held by value, so a missing "usage" object gives
// zero counts and not a null to test for.
struct NodeInfo {
  std::string Version;
  NodeInfoSoftware Software;
  std::vector<std::string> Protocols;
  NodeInfoServices Services;
  bool OpenRegistrations = false;
  NodeInfoUsage Usage;
  // Free-form part of the reply: keys are not fixed in advance, so values stay as generic
  // data::Value and callers have to look up and check what they need.
  std::map<std::string, data::Value> Metadata;
};
VN_RECORD(NodeInfo, VN_FIELD(Version, "version"), VN_FIELD(Software, "software"), VN_FIELD(Protocols, "protocols"),
          VN_FIELD(Services, "services"), VN_FIELD(OpenRegistrations, "openRegistrations"), VN_FIELD(Usage, "usage"),
          VN_FIELD(Metadata, "metadata"));

// Holds a plain pointer it does not own, as do the other services below. The Client has to outlive
// the service and must not be null, since the methods dereference it without a check.
class TemplatesService {
 public:
  explicit TemplatesService(Client* c) : client(c) {}
  Client* client;
  Answer<std::vector<std::string>> ListGitignores(const Context& ctx);
  Answer<std::optional<GitignoreTemplateInfo>> GetGitignore(const Context& ctx, std::string name);
  Answer<std::vector<std::string>> ListLabels(const Context& ctx);
  Answer<std::vector<LabelTemplate>> GetLabel(const Context& ctx, std::string name);
  Answer<std::vector<LicensesTemplateListEntry>> ListLicenses(const Context& ctx);
  Answer<std::optional<LicenseTemplateInfo>> GetLicense(const Context& ctx, std::string name);
};

// The three calls differ on failure: RenderMarkdownRaw and RenderMarkup return an empty Value,
// while RenderMarkdown may return the error answer's body in it. Err is the thing to test in each
// case.
class RenderService {
 public:
  explicit RenderService(Client* c) : client(c) {}
  Client* client;
  Answer<std::string> RenderMarkdown(const Context& ctx, const MarkdownOption& opt);
  Answer<std::string> RenderMarkdownRaw(const Context& ctx, const std::string& markdown);
  Answer<std::string> RenderMarkup(const Context& ctx, const MarkupOption& opt);
};

class MetaService {
 public:
  explicit MetaService(Client* c) : client(c) {}
  Client* client;
  // The version text exactly as the server sent it.
  Answer<std::string> ServerVersion(const Context& ctx);
  Answer<std::optional<NodeInfo>> GetNodeInfo(const Context& ctx);
  // Both signing key calls return the response body as text, with no parsing or check of the key
  // format.
  Answer<std::string> GetSigningKeyGPG(const Context& ctx);
  Answer<std::string> GetSigningKeySSH(const Context& ctx);
};

// Each getter is subject to a server version check of 1.13.0, so it can fail with that error
// without its own endpoint being asked.
class SettingsService {
 public:
  explicit SettingsService(Client* c) : client(c) {}
  Client* client;
  Answer<std::optional<GlobalUISettings>> GetGlobalUISettings(const Context& ctx);
  Answer<std::optional<GlobalRepoSettings>> GetGlobalRepoSettings(const Context& ctx);
  Answer<std::optional<GlobalAPISettings>> GetGlobalAPISettings(const Context& ctx);
  Answer<std::optional<GlobalAttachmentSettings>> GetGlobalAttachmentSettings(const Context& ctx);
};

}  // namespace vn::sdk
