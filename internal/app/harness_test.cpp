#include "cmd/vn/run.h"
#include "internal/app/app_test_support.h"

#include <fstream>
#include <sstream>

#include "internal/testing/fake_forge.h"

namespace vn::app {

void serveRepository(vn::testing::FakeForge& forge, Harness& h) {
  forge.Route("GET", "/api/v1/user", vn::testing::Reply::Json(200, R"({"id":1,"login":"alice"})"));
  forge.Route("GET", "/api/v1/repos/o/r",
              vn::testing::Reply::Json(200, R"({"id":1,"full_name":"o/r","has_issues":true,"has_pull_requests":true})"));
  h.env["VORNA_TOKEN"] = "tok";
  h.env["VORNA_CLI_HOST"] = forge.URL();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Harness::Harness() { env["VORNA_CLI_CONFIG_DIR"] = dir.Join("config"); }

Dependencies Harness::deps() {
  out_ = std::make_shared<terminal::Buffer>();
  err_ = std::make_shared<terminal::Buffer>();
  Dependencies d;
  d.Streams.In = std::make_shared<terminal::StringReader>(input);
  d.Streams.Out = out_;
  d.Streams.ErrOut = err_;
  d.Streams.OutTTY = outTTY;
  d.Streams.ErrTTY = errTTY;
  d.Streams.InTTY = inTTY;
  d.Streams.Width = 80;
  auto e = env;
  d.Getenv = [e](std::string_view name) {
    auto it = e.find(std::string(name));
    return it == e.end() ? std::string() : it->second;
  };
  d.Settings = std::make_shared<settings::Store>(dir.Join("config"));
  d.DataDir = dir.Join("data");
  if (customize) customize(d);
  return d;
}

Outcome Harness::run(std::vector<std::string> args) {
  auto d = deps();
  if (adjust) adjust(d);
  Outcome o;
  o.code = vn::run(Context::Background(), args, Execute, d);
  o.out = out_->String();
  o.err = err_->String();
  return o;
}

}  // namespace vn::app
