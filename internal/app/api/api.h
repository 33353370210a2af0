// vn api: one raw request (or a walk over a listing's pages) to the
// instance's REST API, printed as the server answered it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/platform/data/value.h"
#include "internal/platform/errors/errors.h"
#include "internal/terminal/io.h"
#include "internal/transport/http.h"

namespace vn::app {

// The command line of one run; the endpoint is the one argument.
struct apiOptions : commandOptions {
  std::string method = "GET";
  std::string input;
  std::string output;
  std::vector<std::string> raw;
  std::vector<std::string> typed;
  std::vector<std::string> headerValues;
  bool include = false;
  bool verbose = false;
  bool paginate = false;
  bool silent = false;
  bool slurp = false;
  int maxPages = 1000;
};

// `vn api <endpoint>`: the builder and its run.
Error runAPI(commandEnv& env, apiOptions& o);
std::unique_ptr<cli::Command> apiCommand(application& app, runFunc<apiOptions> run = runAPI);

// Field name to value: a string, or a JSON value typed with -F.
using apiFieldMap = std::map<std::string, data::Value>;

Result<apiFieldMap> apiFields(const std::vector<std::string>& raw, const std::vector<std::string>& typed);
// Fills the fields whose typed value is @FILE or @- with the file's text.
Error apiFieldFiles(apiFieldMap& fields, const std::vector<std::string>& typed, terminal::Reader& in,
                    const Context& ctx);
// The JSON body of the fields, members in name order; ends with ctx.
Result<std::string> apiFieldBody(const apiFieldMap& fields, const Context& ctx);
Result<transport::Header> apiHeaders(const std::vector<std::string>& values);

// How the answers of one run are written.
struct apiResponse {
  bool terminal = false;
  bool colour = false;
  bool paginated = false;
  std::string jq;
  Context ctx = Context::Background();  // stops a --jq evaluation

  Error write(terminal::Writer& w, transport::Response& resp) const;
  Error writeSlurped(terminal::Writer& w, const std::vector<std::string>& pages) const;
};

// Forwards every write and remembers the last byte that passed.
class lastByte : public terminal::Writer {
 public:
  explicit lastByte(terminal::Writer& w) : w(w) {}
  Error Write(std::string_view data) override;
  int Fd() const override { return w.Fd(); }

  terminal::Writer& w;
  unsigned char b = 0;
  bool written = false;
};

Error writeRequestHead(terminal::Writer& w, const transport::Request& req);
Error writeResponseHead(terminal::Writer& w, const transport::Response& resp, bool verbose);
// The first line and the headers, each prefixed, with the secrets of `ctx`
// hidden.
Error writeHead(terminal::Writer& w, std::string_view prefix, std::string_view first, const transport::Header& header,
                const transport::RequestContext& ctx);

}  // namespace vn::app
