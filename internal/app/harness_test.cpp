#include "cmd/vn/run.h"
#include "internal/app/app_test_support.h"

namespace vn::app {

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
