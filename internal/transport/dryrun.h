// Dry runs: reads go out, writes are recorded and answered locally.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/transport/http.h"

namespace vn::transport {

// One withheld request (also the element of the JSON dry-run report:
// "method", "url" and "body", the last left out when empty).
struct DryRunRequest {
  std::string Method;
  std::string URL;
  std::string Body;  // raw JSON, secrets masked; empty when not recorded
};

// The record as an element of the JSON dry-run report:
// {"method":...,"url":...,"body":<raw JSON>}, "body" left out when empty.
std::string EncodeDryRunRequest(const DryRunRequest& r);

class DryRunRecorder {
 public:
  // The records so far, in order.
  std::vector<DryRunRequest> Requests() const;

  // Internal steps of the dry-run layer.
  void keepRead(const std::string& path, Response& answer);
  ResponsePtr answer(const RequestPtr& req);  // called with mu held
  void record(DryRunRequest r, const RequestPtr& req, ResponsePtr* out);

 private:
  mutable std::mutex mu_;
  std::vector<DryRunRequest> requests_;
  std::optional<std::map<std::string, std::string>> reads_;
};

bool answersWithList(std::string_view method, std::string_view path);
int successStatus(std::string_view method, std::string_view path);
std::string apiPath(std::string_view path);
bool secretKey(std::string_view key);
std::string maskSecrets(std::string_view path, std::string_view body);

}  // namespace vn::transport
