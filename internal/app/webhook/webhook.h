// vn webhook: the webhooks of a repository, an organisation, the account or
// the instance.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/owner_scope/owner_scope.h"
#include "internal/services/webhooks.h"

namespace vn::app {

// The group's --org, --account and --global, shared by every subcommand.
using webhookScope = std::shared_ptr<ownerScope>;

// "webhook 3 (https://ci.example/hook)".
std::string webhookLabel(const services::Webhook& h);
// The events with each whole group written once: "create, issues (5), push".
std::string collapsedEvents(const std::vector<std::string>& events);
std::string webhookSettingsURL(const OwnerScope& scope, std::int64_t id, const target& t);
// The webhook ID argument: the first page of the scope's webhooks.
cli::CompletionFunc completeWebhooks(application& app, webhookScope scope);

struct webhookTarget {
  target t;
  OwnerScope scope;
  services::Webhooks hooks;
};
Result<webhookTarget> resolveWebhooks(commandEnv& env, const ownerScope& scope, bool reveal = false);

struct webhookListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
struct webhookViewOptions : commandOptions {
  bool revealURL = false;
};
struct webhookDeleteOptions : commandOptions {};
// create and edit: `edit` says which.
struct webhookChangeOptions : commandOptions {
  bool edit = false;
  std::string type;
  std::vector<std::string> events;
  bool active = false;
  std::string url;
  std::string secret;
  std::string secretFile;
  std::string branchFilter;
  std::string authorization;
  std::string authorizationFile;
  bool clearAuthorization = false;
  std::map<std::string, std::string> config;
};
struct webhookTestOptions : commandOptions {};

std::unique_ptr<cli::Command> webhookListCommand(application& app, webhookScope scope,
                                                 runFunc<webhookListOptions> run = {});
std::unique_ptr<cli::Command> webhookViewCommand(application& app, webhookScope scope,
                                                 runFunc<webhookViewOptions> run = {});
std::unique_ptr<cli::Command> webhookChangeCommand(application& app, webhookScope scope, bool edit,
                                                   runFunc<webhookChangeOptions> run = {});
std::unique_ptr<cli::Command> webhookDeleteCommand(application& app, webhookScope scope,
                                                   runFunc<webhookDeleteOptions> run = {});
std::unique_ptr<cli::Command> webhookTestCommand(application& app, webhookScope scope,
                                                 runFunc<webhookTestOptions> run = {});

// Absolute http(s) with a host, no user information and no fragment.
Error validateWebhookURL(const std::string& text);

}  // namespace vn::app
