// Everything the program takes from the system, as one plain record: what a
// command file needs to read the dependencies without the frame's definition.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/app/frame/frame.h"
#include "internal/auth/credentials.h"
#include "internal/extensions/github/github.h"
#include "internal/extensions/run.h"
#include "internal/git/runner.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/terminal/pager.h"
#include "internal/terminal/prompt/browser.h"
#include "internal/terminal/prompt/drafts.h"
#include "internal/terminal/prompt/editor.h"
#include "internal/terminal/prompt/prompt.h"
#include "internal/terminal/streams.h"
#include "internal/transport/client.h"

namespace vn::settings {
class Store;
}

namespace vn::app {

// Everything the program takes from the system. A plain record copied by
// value; newRoot fills the parts a caller left empty.
struct Dependencies {
  // Opens web pages.
  std::shared_ptr<terminal::Browser> Browser;
  // Edits text in the user's editor.
  std::shared_ptr<terminal::Editor> Editor;
  // Questions, confirmations and selections.
  std::shared_ptr<terminal::Prompter> Prompter;
  // The drafts of the run: every file holding what the person wrote, which
  // the editor, the forms and the commands make and Execute settles.
  std::shared_ptr<terminal::DraftRecord> Drafts;
  // The secrets the run's requests carried, hidden in what the run prints
  // after them (the final error).
  std::shared_ptr<transport::SecretRecord> Secrets;
  // The path of the running program.
  std::function<Result<std::string>()> Executable;
  // The clock.
  std::function<SystemTime()> Now;
  // Runs git.
  std::shared_ptr<git::Runner> Git;
  // The settings files.
  std::shared_ptr<settings::Store> Settings;
  // Stored tokens: the keyring or private files.
  std::shared_ptr<auth::Store> Credentials;
  terminal::Streams Streams;
  // Environment lookup; an unset variable reads as empty.
  std::function<std::string(std::string_view)> Getenv;
  // Environment lookup that tells unset from empty.
  std::function<std::pair<std::string, bool>(std::string_view)> LookupEnv;
  // Builds the HTTP client of one instance.
  std::function<transport::Client(const std::string& url, const std::string& token, bool insecure)> Client;
  std::string DataDir;
  std::string PolicyFile;
  // The whole environment, for child processes.
  std::function<std::vector<std::string>()> Environ;
  // Runs an extension to its end: its exit code, or why it did not run.
  std::function<Partial<int>(extensions::Command)> RunExtension;
  // The anonymous client of the GitHub extension source.
  std::function<extensions::github::Client()> GitHub;
  // Pages long human output; the system pager when null.
  terminal::PagerPtr Pager;
  // The version an instance reports; the API's version endpoint when null.
  std::function<Result<std::string>(const Context&, const transport::Client&)> ServerVersion;
  // How long a browser login waits for its callback; zero: 2 minutes.
  std::chrono::nanoseconds LoginWait{};
  // How long vn upgrade lets a downloaded build take to answer "version";
  // zero: 30 seconds.
  std::chrono::nanoseconds UpgradeTrialWait{};
  // The computer's host name; empty when it cannot be read.
  std::function<std::string()> Hostname;
  // The process ends with the command line it runs: the command tree is left
  // to the exit, as taking it apart would cost every start for nothing.
  bool EndsWithCommand = false;
};

// The real system.
Dependencies System();
// A record for the drafts of a run: those the temporary directory refuses
// go to "drafts" below the private data directory.
std::shared_ptr<terminal::DraftRecord> newDrafts(const std::string& dataDir);
// Fills the parts of a record that a caller left empty.
Dependencies completeDependencies(Dependencies deps);
// The configuration directory: VORNA_CLI_CONFIG_DIR, else vorna-cli below
// the XDG configuration directory.
std::string configDir();

}  // namespace vn::app
