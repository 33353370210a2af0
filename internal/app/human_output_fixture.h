// Test fixture: an application on captured streams, a temporary
// configuration directory, a fixed clock and an editable environment, with one
// command whose streams are the captured ones.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "internal/app/app.h"
#include "internal/platform/cli/cli.h"
#include "internal/terminal/io.h"
#include "internal/testing/process.h"

namespace vn::app {

struct OutputFixture {
  vn::testing::TempDir dir;
  std::map<std::string, std::string> env;
  std::shared_ptr<terminal::Buffer> out = std::make_shared<terminal::Buffer>();
  std::shared_ptr<terminal::Buffer> err = std::make_shared<terminal::Buffer>();
  std::unique_ptr<application> app;
  cli::Command cmd;

  explicit OutputFixture(bool outTTY = false, bool errTTY = false, terminal::PagerPtr pager = nullptr) {
    Dependencies d;
    d.Streams.In = std::make_shared<terminal::StringReader>("");
    d.Streams.Out = out;
    d.Streams.ErrOut = err;
    d.Streams.OutTTY = outTTY;
    d.Streams.ErrTTY = errTTY;
    d.Streams.Width = 80;
    d.Getenv = [this](std::string_view name) {
      auto it = env.find(std::string(name));
      return it == env.end() ? std::string() : it->second;
    };
    d.Now = [] { return std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + std::chrono::hours{15}; };
    d.Settings = std::make_shared<settings::Store>(dir.Join("config"));
    d.Pager = std::move(pager);
    app = std::make_unique<application>(completeDependencies(std::move(d)));
    cmd.Use = "list";
    cmd.SetOut(out);
    cmd.SetErr(err);
  }
  OutputFixture(const OutputFixture&) = delete;
  OutputFixture& operator=(const OutputFixture&) = delete;

  void config(const std::string& yaml) { dir.Write("config/config.yml", yaml); }
};

}  // namespace vn::app
