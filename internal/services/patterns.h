// Patterns of server messages, compiled once.
#pragma once

#include <re2/re2.h>

namespace vn::services {

struct Patterns {
  RE2 missingUser{R"re(user (?:redirect )?does not exist \[(?:uid: \d+, )?name: ([^\]]+)\])re"};
  RE2 missingTeam{R"re(team does not exist \[[^\]]*name: ([^\]]+)\])re"};
  RE2 pullPair{R"re(head_branch: ([^,\]]+), base_branch: ([^,\]]+))re"};
  // The title group is lazy, so a trailing .md stays out of it: "[title: Home.md]" captures Home.
  RE2 wikiTitle{R"re(\[title: (.+?)(?:\.md)?\])re"};
  // Each alternative has its own group, so a match fills one and leaves the other empty.
  RE2 branch{R"re(ref "([^"]+)" does not exist|new base '([^']+)' not exist)re"};
  RE2 missingObject{R"re(object does not exist \[id: ([^,\]]*))re"};
  RE2 draftTitle{R"re((?i)^(wip:\s*|\[wip\]\s*))re"};
};

const Patterns& patterns();

}  // namespace vn::services
