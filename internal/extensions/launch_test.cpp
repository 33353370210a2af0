/*
 * Checks the exact refusal messages of the extension policy and the origin derived from a
 * manifest, using values built in memory rather than an installed extension.
 */
#include <gtest/gtest.h>

#include <utility>

#include "internal/extensions/launch.h"

namespace vn::extensions {
namespace {

TEST(ExtensionPolicy, AllowsByHostAndOwner) {
  Policy p;
  // The entry says Octo while the query says octo, so acceptance shows that letter case does not
  // matter.
  p.owners = {{"config.yml", {"https://a.example/Octo"}}};
  EXPECT_FALSE(p.allows("https://a.example", "octo"));
  EXPECT_EQ(p.allows("https://b.example", "octo").Message(),
            "extensions from https://b.example/octo are not allowed by extension_owners in config.yml");
  Extension local;
  local.Kind = "local";
  EXPECT_EQ(p.allowsInstalled(local).Message(),
            "local extensions are not allowed while extension_hosts or extension_owners are set");
  EXPECT_FALSE(Policy{}.allowsInstalled(local));
}

TEST(ExtensionOrigin, NamesTheRepositoryOrTheLocalDirectory) {
  Manifest m;
  m.Kind = "binary";
  m.Host = "http://h/";
  m.Owner = "o";
  m.Repo = "vn-x";
  EXPECT_EQ(Origin(m), "http://h/o/vn-x");
  m.Kind = "local";
  // A local path loses its last component: directly under the root that leaves /, and a bare name
  // gives the current directory.
  for (auto [path, origin] : {std::pair{"/a/b/vn-x", "/a/b"}, {"/vn-x", "/"}, {"vn-x", "."}}) {
    m.Path = path;
    EXPECT_EQ(Origin(m), origin) << path;
  }
}

}  // namespace
}  // namespace vn::extensions
