/*
 * Fetches instance-wide data and renders markup by turning each service call into one API request
 * through the shared Client. Calls that take a template name first run it through
 * escapeValidatePathSegments, and calls that send JSON first encode it, so a bad name or a failed
 * encoding returns an error with a null response before the endpoint is contacted. Structured
 * replies are decoded by parsed, while rendered text and signing keys come back as the raw
 * response body. Settings calls share one helper that checks the server version ahead of the
 * request.
 */
#include "sdk/instance.h"

#include <fmt/format.h>

#include "sdk/client.h"

namespace vn::sdk {

Answer<std::vector<std::string>> TemplatesService::ListGitignores(const Context& ctx) {
  return parsed<std::vector<std::string>>(*client, ctx, "GET", "/gitignore/templates", &jsonHeader(), nullptr, 10);
}

// name is taken by value because its address goes to escapeValidatePathSegments and the path is
// then built from that same copy. An empty name fails there; formatted without the check, it would
// yield "/gitignore/templates/", a different endpoint path.
Answer<std::optional<GitignoreTemplateInfo>> TemplatesService::GetGitignore(const Context& ctx, std::string name) {
  if (auto err = escapeValidatePathSegments({&name})) return {{}, nullptr, err};
  return parsed<std::optional<GitignoreTemplateInfo>>(*client, ctx, "GET", fmt::format("/gitignore/templates/{}", name),
                                                      &jsonHeader());
}

Answer<std::vector<std::string>> TemplatesService::ListLabels(const Context& ctx) {
  return parsed<std::vector<std::string>>(*client, ctx, "GET", "/label/templates", &jsonHeader(), nullptr, 10);
}

// One label template name yields a list, since the template is a set of labels, so the result is a
// vector and not an optional record as for a gitignore or license.
Answer<std::vector<LabelTemplate>> TemplatesService::GetLabel(const Context& ctx, std::string name) {
  if (auto err = escapeValidatePathSegments({&name})) return {{}, nullptr, err};
  return parsed<std::vector<LabelTemplate>>(*client, ctx, "GET", fmt::format("/label/templates/{}", name),
                                            &jsonHeader(), nullptr, 10);
}

Answer<std::vector<LicensesTemplateListEntry>> TemplatesService::ListLicenses(const Context& ctx) {
  return parsed<std::vector<LicensesTemplateListEntry>>(*client, ctx, "GET", "/licenses", &jsonHeader(), nullptr, 10);
}

// The optional result keeps a JSON null reply apart from a real license: null decodes to an empty
// optional, not to a record of blank strings.
Answer<std::optional<LicenseTemplateInfo>> TemplatesService::GetLicense(const Context& ctx, std::string name) {
  if (auto err = escapeValidatePathSegments({&name})) return {{}, nullptr, err};
  return parsed<std::optional<LicenseTemplateInfo>>(*client, ctx, "GET", fmt::format("/licenses/{}", name),
                                                    &jsonHeader());
}

Answer<std::string> RenderService::RenderMarkdown(const Context& ctx, const MarkdownOption& opt) {
  auto body = jsonBody(opt);
  if (!body) return {{}, nullptr, body.error()};
  // The error answer's body comes back beside the error.
  return client->getResponseWithAuth(ctx, "POST", "/markdown", &jsonHeader(), *body);
}

// The markdown goes out as its own bytes under text/plain, with no JSON wrapping, so there is no
// encoding step that could fail and no room for a mode or context.
Answer<std::string> RenderService::RenderMarkdownRaw(const Context& ctx, const std::string& markdown) {
  transport::Header h;
  h.Set("Content-Type", "text/plain");
  auto a = client->getResponseWithAuth(ctx, "POST", "/markdown/raw", &h, transport::BytesBody(markdown));
  // On an error status the Value can hold the error answer's body. Clearing it keeps that text
  // from being taken for rendered HTML; RenderMarkdown does not do this.
  if (a.Err) a.Value.clear();
  return a;
}

Answer<std::string> RenderService::RenderMarkup(const Context& ctx, const MarkupOption& opt) {
  auto body = jsonBody(opt);
  if (!body) return {{}, nullptr, body.error()};
  auto a = client->getResponseWithAuth(ctx, "POST", "/markup", &jsonHeader(), *body);
  if (a.Err) a.Value.clear();
  return a;
}

Answer<std::optional<NodeInfo>> MetaService::GetNodeInfo(const Context& ctx) {
  return parsed<std::optional<NodeInfo>>(*client, ctx, "GET", "/nodeinfo", &jsonHeader());
}

// Sent with neither extra headers nor a body. Value is not cleared on failure, so callers have to
// look at Err before using it as a key.
Answer<std::string> MetaService::GetSigningKeyGPG(const Context& ctx) {
  return client->getResponseWithAuth(ctx, "GET", "/signing-key.gpg", nullptr, nullptr);
}

Answer<std::string> MetaService::GetSigningKeySSH(const Context& ctx) {
  return client->getResponseWithAuth(ctx, "GET", "/signing-key.pub", nullptr, nullptr);
}

namespace {
// Common path for the settings getters; T picks the record to decode and path the endpoint.
template <class T>
Answer<std::optional<T>> setting(Client& c, const Context& ctx, std::string_view path) {
  // This has to come first: when the version check returns an error, such as for a server below
  // 1.13.0, that error is returned and the settings request is not made.
  if (auto err = c.checkServerVersionGreaterThanOrEqual(ctx, versions::V("1.13.0"))) return {{}, nullptr, err};
  return parsed<std::optional<T>>(c, ctx, "GET", path, &jsonHeader());
}
}  // namespace

Answer<std::optional<GlobalUISettings>> SettingsService::GetGlobalUISettings(const Context& ctx) {
  return setting<GlobalUISettings>(*client, ctx, "/settings/ui");
}
Answer<std::optional<GlobalRepoSettings>> SettingsService::GetGlobalRepoSettings(const Context& ctx) {
  return setting<GlobalRepoSettings>(*client, ctx, "/settings/repository");
}
Answer<std::optional<GlobalAPISettings>> SettingsService::GetGlobalAPISettings(const Context& ctx) {
  return setting<GlobalAPISettings>(*client, ctx, "/settings/api");
}
Answer<std::optional<GlobalAttachmentSettings>> SettingsService::GetGlobalAttachmentSettings(const Context& ctx) {
  return setting<GlobalAttachmentSettings>(*client, ctx, "/settings/attachment");
}

}  // namespace vn::sdk
