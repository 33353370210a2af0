// The thread view of an issue or pull request: its resource view and, on
// request, its comments, for people on a terminal or as plain lines for
// scripts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/frame/target.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/checks.h"
#include "internal/services/comments.h"
#include "internal/services/issues.h"
#include "internal/services/records/issue.h"
#include "internal/terminal/display.h"
#include "internal/terminal/view.h"

namespace vn::app {

// One entry of a thread.
struct discussionComment {
  std::string author;
  std::string heading;    // words after the author on a terminal; empty for plain comments
  std::string createdAt;  // RFC 3339, may be empty
  std::string body;
  std::int64_t id = 0;                       // 0: the entry has no ID
  std::pair<std::string, std::string> meta;  // key and value; empty key for plain comments
};

discussionComment discussionCommentFrom(const services::Comment& c);

struct discussionView {
  // Title, ID, badges, body, URL and kind; meta and fields are filled when printed.
  terminal::View view;
  std::int64_t number = 0;
  std::int64_t comments = 0;  // as the server counts them
  std::function<std::string(const data::Time& now)> meta;
  std::function<std::vector<terminal::Field>(const data::Time& now)> fields;
  // Entries beside the plain comments (a pull request's reviews); none for issues.
  std::function<Result<std::vector<discussionComment>>(const Context&, std::int64_t number, const target&)> extra;
};

// The relative time of an RFC 3339 text; any other text unchanged.
std::string whenText(const data::Time& now, std::string_view text);
// "1 failing, 3 successful"; empty without checks.
std::string checkSummary(const std::vector<services::Check>& checks);
// "#4, other/repo#9, hidden": references of `repository` by number alone.
std::string issueReferences(std::string_view repository, const std::vector<services::IssueReference>& refs);
discussionView issueView(const std::string& repository, const std::vector<services::IssueReference>& blockedBy,
                         const std::vector<services::IssueReference>& blocks, services::Issue issue);

// The thread entries to print: none without comments, else the comments in
// the server's order, with the extra entries merged in by time.
Result<std::vector<discussionComment>> discussionThread(const Context& ctx, const target& t, bool withComments,
                                                        const discussionView& v);
// The whole text: the view and the thread. Once ctx is done the rest of
// the thread is left out, for the caller to drop the text.
std::string renderDiscussion(const terminal::Display& display, discussionView v,
                             const std::vector<discussionComment>& thread, bool withComments,
                             const Context& ctx = Context::Background());
// Reads the thread (when asked) and prints everything at once, through the
// pager when one is in force; nothing is printed when a read fails.
Error writeDiscussion(commandEnv& env, bool withComments, const target& t, discussionView v);

}  // namespace vn::app
