// Package registry endpoints.
#include <gtest/gtest.h>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::out;
using testing::Reply;

std::string versions(const std::vector<Package>& ps) {
  // The string doubles as the first-entry flag: while it is empty no comma is written, so there is
  // no leading separator.
  std::string s;
  for (const auto& p : ps) s += (s.empty() ? "" : ",") + p.Name + "@" + p.Version;
  return s;
}

// Fixes the owner, package name and version, so that the upload rows differ only in file name and
// bytes. Both strings are taken by value because they are moved on into the call; a row passes
// literals and keeps nothing.
Answer<> upload(Client& c, const Context& x, std::string file, std::string bytes) {
  // The expected error for an empty file name is "path segment [3] is empty", which fits the order
  // here: owner 0, name 1, version 2, file 3. The upload rows also expect a path below
  // /api/packages, without the v1 that the other rows have.
  return c.Packages.UploadGenericPackageFile(x, "org1", "tool", "1.0", std::move(file),
                                             transport::BytesBody(std::move(bytes)));
}

// Each row gives a name, the call, the request line and body expected, the reply to play back, and
// the outcome as text, error and status. A row with an empty request line and status 0 is a call
// refused on its arguments. Paging is part of the expectation: page 0 goes out as page=1, while
// page -1 goes out as limit=0&page=0. A space becomes "+" in the query ("to+ol") but %20 in the
// path ("my%20repo"), and a slash inside a name becomes %2F, so it adds no path level.
TEST(Packages, Endpoints) {
  // clang-format off
  test::runCases({
      {"list, no filters", [](Client& c, const Context& x) { auto a = c.ListPackages(x, "org1", ListPackagesOptions{{0, 10}, "", ""}); return out(a, versions(a.Value)); },
       "GET /api/v1/packages/org1?limit=10&page=1", "",
       Reply::Json(200, R"([{"id":1,"name":"tool","version":"1.0","owner":{"login":"org1"},"repository":null,"created_at":"2024-01-01T00:00:00Z"}])"),
       {"tool@1.0", "", 200}},
      {"list, type and search", [](Client& c, const Context& x) { return out(c.ListPackages(x, "org1", ListPackagesOptions{{2, 5}, "generic", "to ol"})); },
       "GET /api/v1/packages/org1?limit=5&page=2&q=to+ol&type=generic", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"list, no owner", [](Client& c, const Context& x) { return out(c.ListPackages(x, "", ListPackagesOptions{})); }, "", "", {}, {"", "path segment [0] is empty", 0}},
      {"versions send only paging", [](Client& c, const Context& x) { return out(c.ListPackageVersions(x, "org1", "npm", "@s/p", ListPackagesOptions{{-1, 5}, "npm", "x"})); },
       "GET /api/v1/packages/org1/npm/@s%2Fp?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"one version", [](Client& c, const Context& x) { auto a = c.GetPackage(x, "org1", "generic", "tool", "1.0"); return out(a, a.Value.Creator ? a.Value.Creator->UserName : "-"); },
       "GET /api/v1/packages/org1/generic/tool/1.0", "", Reply::Json(200, R"({"creator":{"login":"ann"}})"), {"ann", "", 200}},
      {"one version, no version", [](Client& c, const Context& x) { return out(c.GetPackage(x, "org1", "generic", "tool", "")); }, "", "", {}, {"", "path segment [3] is empty", 0}},
      {"one version, missing", [](Client& c, const Context& x) { return out(c.GetPackage(x, "org1", "generic", "tool", "9")); },
       "GET /api/v1/packages/org1/generic/tool/9", "", Reply::Json(404, R"({"message":"package does not exist"})"), {"", "package does not exist", 404}},
      {"latest", [](Client& c, const Context& x) { auto a = c.GetLatestPackage(x, "org1", "generic", "tool"); return out(a, a.Value.Version); },
       "GET /api/v1/packages/org1/generic/tool/-/latest", "", Reply::Json(200, R"({"version":"2.0"})"), {"2.0", "", 200}},
      {"files", [](Client& c, const Context& x) { auto a = c.ListPackageFiles(x, "org1", "generic", "tool", "1.0");
         // The emptiness check comes first because indexing an empty vector is undefined, and a
         // failed call may leave no files. Only the first file is printed, as name, size and hash:
         // "a.tgz 12 ab".
         return out(a, a.Value.empty() ? "" : a.Value[0].Name + " " + std::to_string(a.Value[0].Size) + " " + a.Value[0].SHA256); },
       "GET /api/v1/packages/org1/generic/tool/1.0/files", "", Reply::Json(200, R"([{"id":3,"size":12,"name":"a.tgz","sha256":"ab"}])"), {"a.tgz 12 ab", "", 200}},
      {"delete one version", [](Client& c, const Context& x) { return out(c.DeletePackage(x, "org1", "generic", "tool", "1.0")); },
       "DELETE /api/v1/packages/org1/generic/tool/1.0", "", Reply::Text(204, ""), {"", "", 204}},
      {"delete every version", [](Client& c, const Context& x) { return out(c.Packages.DeleteAllPackageVersions(x, "org1", "generic", "tool")); },
       "DELETE /api/v1/packages/org1/generic/tool", "", Reply::Text(204, ""), {"", "", 204}},
      {"delete every version, no name", [](Client& c, const Context& x) { return out(c.Packages.DeleteAllPackageVersions(x, "org1", "generic", "")); },
       "", "", {}, {"", "path segment [2] is empty", 0}},
      {"link", [](Client& c, const Context& x) { return out(c.LinkPackage(x, "org1", "generic", "tool", "my repo")); },
       "POST /api/v1/packages/org1/generic/tool/-/link/my%20repo", "", Reply::Text(201, ""), {"", "", 201}},
      {"link, no repository", [](Client& c, const Context& x) { return out(c.LinkPackage(x, "org1", "generic", "tool", "")); }, "", "", {}, {"", "path segment [3] is empty", 0}},
      {"unlink refused", [](Client& c, const Context& x) { return out(c.UnlinkPackage(x, "org1", "generic", "tool")); },
       "POST /api/v1/packages/org1/generic/tool/-/unlink", "", Reply::Text(500, "oops"),
       {"", "unknown API error: 500\nRequest: '/api/v1/packages/org1/generic/tool/-/unlink' with 'POST' method and 'oops' body", 500}},
      {"upload", [](Client& c, const Context& x) { return out(upload(c, x, "a b.tar.gz", "bytes")); },
       "PUT /api/packages/org1/generic/tool/1.0/a%20b.tar.gz", "bytes", Reply::Text(201, ""), {"", "", 201}, ""},
      {"upload, slash in the file name", [](Client& c, const Context& x) { return out(upload(c, x, "d/f", "x")); },
       "PUT /api/packages/org1/generic/tool/1.0/d%2Ff", "x", Reply::Text(200, ""), {"", "", 200}, ""},
      {"upload, conflict", [](Client& c, const Context& x) { return out(upload(c, x, "f", "x")); },
       "PUT /api/packages/org1/generic/tool/1.0/f", "x", Reply::Json(409, R"({"message":"package file already exists"})"),
       {"", "package file already exists", 409}, ""},
      {"upload, no file name", [](Client& c, const Context& x) { return out(upload(c, x, "", "x")); }, "", "", {}, {"", "path segment [3] is empty", 0}},
  });
  // clang-format on
}

}  // namespace
}  // namespace vn::sdk
