// What every start of an installed extension passes through, apart from the
// command line that named it: the restrictions in force, the check that its
// executable is the one installed, and the exact environment it starts in
// (with the gh shim for extensions written for the GitHub CLI).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extensions/extensions.h"
#include "internal/extensions/run.h"
#include "internal/platform/errors/errors.h"

namespace vn::settings {
struct Preferences;
}

namespace vn::extensions {

struct Allowlist {
  std::string source;
  std::vector<std::string> entries;
};

// The restrictions in force, each with the reason it holds.
struct Policy {
  std::string disabled;
  std::vector<Allowlist> hosts;
  std::vector<Allowlist> owners;
  std::string credentials;

  Error allows(const std::string& host, const std::string& owner) const;
  Error allowsInstalled(const Extension& e) const;
};

// From the preferences of config.yml, VORNA_CLI_NO_EXTENSIONS (through
// getenv) and the system policy file.
Result<Policy> PolicyInForce(const std::string& policyFile, const std::function<std::string(std::string_view)>& getenv,
                             const settings::Preferences& prefs);

// Where an extension came from, as vn extension install takes it.
std::string Origin(const Manifest& m);

// The installed executable is still the one installed (or, for a local one,
// safe to run in place); the error says how to mend it.
Error VerifyInstalled(const Extension& e);

// The directory holding a "gh" that is this program (`program`, the running
// executable), under dataDir; made or refreshed as needed.
Result<std::string> GHShim(const std::string& program, const std::string& dataDir);

// How an extension is started: the running executable (if known), the
// environment it inherits, and vn's data directory for the gh shim.
struct Launch {
  Result<std::string> executable = Fail(errors::New("cannot find the running executable"));
  std::vector<std::string> inherited;
  std::string dataDir;
};

// The command that runs e with args and the variables vars on top of the
// inherited environment.
Result<Command> Prepare(const Launch& launch, const std::vector<std::string>& args,
                        std::map<std::string, std::string> vars, const Extension& e);

}  // namespace vn::extensions
