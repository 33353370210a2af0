// The fake forge as a program, for benchmarks, scripts and the demo instance;
// `usage` below says what it takes.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "internal/testing/fake_forge.h"
#include "internal/testing/git_http.h"

namespace {

using nlohmann::json;
using vn::testing::Fault;
using vn::testing::Reply;

constexpr const char* usage = R"(usage: vn-fake-forge [ROUTES.json] [--log FILE] [--repositories DIR]

Serves the canned routes of ROUTES.json on 127.0.0.1, prints the base URL on
standard output and serves until standard input closes or it is killed.

  --log FILE           append every request to FILE as one JSON line
  --repositories DIR   serve the bare repositories below DIR (DIR/OWNER/NAME.git)
                       over git's smart HTTP protocol to requests no route answers
  -h, --help           show this help

ROUTES.json:
  {"routes": [{"method": "GET", "path": "/api/v1/user?k=v", "status": 200,
               "headers": {"Name": "value"}, "json": <any> | "body": "text",
               "delay_ms": 0, "fault": "hang" | "drop" | "drop_mid_body" | "stall_mid_body",
               "unread": false, "replies": [<reply>, ...]}]}
  A path with "?k=v" matches only requests with those query parameters; the
  latest matching route wins. "replies" gives successive answers (the last
  repeats); "unread": true never reads the body nor answers; "{{base}}" in a
  body stands for the base URL.
)";

Reply parseReply(const json& j, const std::string& base) {
  Reply r;
  r.status = j.value("status", 200);
  bool has_type = false;
  if (j.contains("headers"))
    for (const auto& [k, v] : j["headers"].items()) {
      if (k == "Content-Type" || k == "content-type") has_type = true;
      r.headers.emplace_back(k, v.get<std::string>());
    }
  if (j.contains("json")) {
    r.body = j["json"].dump();
    if (!has_type) r.headers.emplace_back("Content-Type", "application/json");
  } else if (j.contains("body")) {
    r.body = j["body"].get<std::string>();
  }
  for (auto at = r.body.find("{{base}}"); at != std::string::npos; at = r.body.find("{{base}}", at + base.size())) {
    r.body.replace(at, 8, base);
  }
  r.delay = std::chrono::milliseconds(j.value("delay_ms", 0));
  std::string fault = j.value("fault", "");
  if (fault == "hang") r.fault = Fault::kHang;
  else if (fault == "drop") r.fault = Fault::kDrop;
  else if (fault == "drop_mid_body") r.fault = Fault::kDropMidBody;
  else if (fault == "stall_mid_body") r.fault = Fault::kStallMidBody;
  else if (!fault.empty()) throw std::runtime_error("unknown fault " + fault);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string routes_file, log_file, repositories;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::cout << usage;
      return 0;
    }
    std::string problem;
    if (a == "--log" || a == "--repositories") {
      if (i + 1 < argc) (a == "--log" ? log_file : repositories) = argv[++i];
      else problem = a + " needs a value";
    } else if (a.size() > 1 && a[0] == '-') {
      problem = "unknown flag " + a;
    } else if (routes_file.empty()) {
      routes_file = a;
    } else {
      problem = "unexpected argument " + a;
    }
    if (!problem.empty()) {
      std::cerr << "vn-fake-forge: " << problem << "\n" << usage;
      return 2;
    }
  }
  json table = json::object();
  try {
    if (!routes_file.empty()) {
      std::ifstream f(routes_file);
      if (!f) {
        std::cerr << "vn-fake-forge: cannot read " << routes_file << "\n";
        return 2;
      }
      table = json::parse(f);
    }
  } catch (const std::exception& e) {
    std::cerr << "vn-fake-forge: " << e.what() << "\n";
    return 2;
  }

  vn::testing::FakeForge forge;
  std::mutex log_mu;
  std::ofstream log;
  if (!log_file.empty()) log.open(log_file, std::ios::app);
  auto record = [&](const vn::testing::RecordedRequest& r) {
    if (!log.is_open()) return;
    json headers = json::array();
    for (const auto& [k, v] : r.headers) headers.push_back({k, v});
    json line = {{"method", r.method}, {"path", r.path}, {"query", r.raw_query}, {"headers", headers},
                 {"body", r.body}};
    std::lock_guard lk(log_mu);
    log << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n" << std::flush;
  };

  try {
    for (const auto& route : table.value("routes", json::array())) {
      std::string method = route.value("method", "GET");
      std::string path = route.at("path").get<std::string>();
      if (route.value("unread", false)) {
        forge.HangUnread(method, path);
        continue;
      }
      std::vector<Reply> replies;
      if (route.contains("replies"))
        for (const auto& r : route["replies"]) replies.push_back(parseReply(r, forge.URL()));
      else
        replies.push_back(parseReply(route, forge.URL()));
      auto next = std::make_shared<std::pair<std::mutex, std::size_t>>();
      forge.Route(method, path, [replies, next, &record](const vn::testing::RecordedRequest& r) {
        record(r);
        std::lock_guard lk(next->first);
        std::size_t i = std::min(next->second++, replies.size() - 1);
        return replies[i];
      });
    }
  } catch (const std::exception& e) {
    std::cerr << "vn-fake-forge: bad route file: " << e.what() << "\n";
    return 2;
  }
  if (!repositories.empty()) {
    forge.Fallback(vn::testing::GitHTTPBackend(repositories));
  } else {
    forge.Fallback([&record](const vn::testing::RecordedRequest& r) {
      record(r);
      return Reply::Json(404, R"({"message":"Not Found"})");
    });
  }

  std::cout << forge.URL() << std::endl;
  // Serve until standard input ends (the test closed it or went away).
  char buf[256];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  forge.Stop();
  return 0;
}
