// The release command tests: a fake forge serving repository o/w, command
// lines run in-process with the dependencies a test adjusts.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/vn/run.h"
#include "internal/app/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {

struct ReleaseFixture : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;
  // Where commands run (--cwd); a plain directory unless a test makes a clone.
  std::string work;
  // Standard input of the next runs.
  std::string input;
  // Changes the dependencies of every run (prompter, editor, ...).
  std::function<void(Dependencies&)> adjust;
  // Whether runs get -R o/w.
  bool repoFlag = true;

  ReleaseFixture() : work(h.dir.Join("work")) {
    h.env["VORNA_INSTANCE_URL"] = forge.URL();
    h.env["VORNA_TOKEN"] = "tok";
    std::filesystem::create_directories(work);
    forge.Route("GET", "/api/v1/user", vn::testing::Reply::Json(200, R"({"id":1,"login":"alice"})"));
    forge.Route("GET", "/api/v1/repos/o/w",
                vn::testing::Reply::Json(200, R"({"id":7,"full_name":"o/w","default_branch":"main"})"));
  }

  Outcome run(std::vector<std::string> args) {
    if (repoFlag) args.insert(args.end(), {"-R", "o/w"});
    args.insert(args.end(), {"--cwd", work});
    auto d = h.deps();
    d.Streams.In = std::make_shared<terminal::StringReader>(input);
    auto out = std::make_shared<terminal::Buffer>();
    auto err = std::make_shared<terminal::Buffer>();
    d.Streams.Out = out;
    d.Streams.ErrOut = err;
    if (adjust) adjust(d);
    Outcome o;
    o.code = vn::run(Context::Background(), args, Execute, d);
    o.out = out->String();
    o.err = err->String();
    return o;
  }

  static nlohmann::json json(const std::string& body) { return nlohmann::json::parse(body); }

  // Requests other than GET, in order.
  std::vector<vn::testing::RecordedRequest> writes() const {
    std::vector<vn::testing::RecordedRequest> out;
    for (auto& r : forge.Requests())
      if (r.method != "GET") out.push_back(r);
    return out;
  }
};

}  // namespace vn::app
