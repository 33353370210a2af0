// Every request the API client sends, as one table of methods and paths, so
// that no route is built out of its sight: the client's tests hold each
// request they see to it, and a walk of the routes reads them from here.
#pragma once

#include <span>
#include <string_view>

namespace vn::sdk {

// A path below the instance, as sent ("/api/v1/repos/{}/{}/issues/{}"):
// "{}" stands for a part of one segment the call fills (a name, a number,
// an escaped value), "{*}" for a part that may hold slashes (a ref, a file's
// path).
struct Route {
  std::string_view method;
  std::string_view path;
};

std::span<const Route> Routes();

// The route of the table that `method` and `path` (escaped, without the
// query) fit, the one that spells most of it out when several do; null for
// none.
const Route* FindRoute(std::string_view method, std::string_view path);

}  // namespace vn::sdk
