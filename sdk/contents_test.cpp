// Repository contents endpoints.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/platform/data/time.h"
#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::Reply;

// The JSON of an untouched author, committer and dates, in the order of their record mappings. It
// has no outer braces and no comma at either end, so each row that splices it in has to add them.
const char* kEmptyCommit = R"("author":{"name":"","email":""},"committer":{"name":"","email":""},)"
                           R"("dates":{"author":"0001-01-01T00:00:00Z","committer":"0001-01-01T00:00:00Z"})";

// Flattens a list into one comparable string: entries "a" and "b c" give "a,b c", and an empty
// list gives "".
std::string names(const std::vector<ContentsResponse>& list) {
  std::string s;
  for (const auto& c : list) s += (s.empty() ? "" : ",") + c.Name;
  return s;
}

// Each row gives a title, the call, the expected request line and body, the canned reply, and the
// expected value, error text and status. Rows with an empty request line cover calls refused
// before sending, which end with status 0. A "-" stands where a row does not spell the body out.
TEST(Contents, Endpoints) {
  // clang-format off
  test::runCases({
      {"contents: leading slash cut, blank escaped, empty ref still sent",
       [](Client& c, const Context& x) {
         // Covers three rules of dirOrFile at once: one leading slash is cut, the blank becomes
         // %20, and the empty ref still yields "?ref=".
         auto a = c.GetContents(x, "o", "r", "", "/docs/a b.md");
         // The "-" fallback would show up in the result if Content were unset. The expected "aGk="
         // also shows that the content is not decoded.
         return out(a, a.Value.Name + " " + a.Value.Type + " " + a.Value.Content.value_or("-"));
       },
       "GET /api/v1/repos/o/r/contents/docs/a%20b.md?ref=", "",
       Reply::Json(200, R"({"name":"a b.md","path":"docs/a b.md","type":"file","content":"aGk="})"),
       {"a b.md file aGk=", "", 200}},
      {"contents of a directory",
       [](Client& c, const Context& x) { return out(c.GetContents(x, "o", "r", "main", "docs")); },
       "GET /api/v1/repos/o/r/contents/docs?ref=main", "", Reply::Json(200, R"([{"name":"a"}])"),
       {"", "expect file, got directory", 200}},
      {"list of a directory, ref form-escaped",
       [](Client& c, const Context& x) {
         // Path and query are escaped differently: in the ref the slash becomes %2F and the blank
         // "+", while slashes in the path stay separators. The leading dot of ".github" is
         // accepted, since only whole "." and ".." pieces are refused.
         auto a = c.ListContents(x, "o", "r", "feature/x y", ".github/workflows");
         return out(a, names(a.Value));
       },
       "GET /api/v1/repos/o/r/contents/.github/workflows?ref=feature%2Fx+y", "",
       Reply::Json(200, R"([{"name":"a.yml"},{"name":"b.yml"}])"), {"a.yml,b.yml", "", 200}},
      {"list of a file", [](Client& c, const Context& x) { return out(c.ListContents(x, "o", "r", "", "README")); },
       "GET /api/v1/repos/o/r/contents/README?ref=", "", Reply::Json(200, R"({"name":"README"})"),
       {"", "expect directory, got file", 200}},
      {"contents, missing",
       [](Client& c, const Context& x) { return out(c.GetContents(x, "o", "r", "", "nope")); },
       "GET /api/v1/repos/o/r/contents/nope?ref=", "", Reply::Json(404, R"({"message":"not found"})"),
       {"", "not found", 404}},
      {"raw file through the reader, ref escaped",
       [](Client& c, const Context& x) {
         // Without the last argument the read takes the raw route. The ref's slash must be
         // escaped, as it belongs to a query value.
         auto a = c.GetFile(x, "o", "r", "feature/x", "docs/x.md");
         return out(a, a.Value);
       },
       "GET /api/v1/repos/o/r/raw/docs/x.md?ref=feature%2Fx", "", Reply::Text(200, "# hi\n"), {"# hi\n", "", 200}},
      {"large-file read through media",
       [](Client& c, const Context& x) {
         // The final true switches the route from raw to media; the rest of the URL is built in
         // the same way.
         auto a = c.GetFile(x, "o", "r", "main", "big.bin", true);
         return out(a, a.Value);
       },
       "GET /api/v1/repos/o/r/media/big.bin?ref=main", "", Reply::Text(200, "BIN"), {"BIN", "", 200}},
      {"file missing: the answer's bytes beside the error",
       [](Client& c, const Context& x) {
         // On an error answer, GetFile returns the body and the error together, so a.Value holds
         // the JSON text while the error is the message taken from it.
         auto a = c.GetFile(x, "o", "r", "", "x");
         return out(a, a.Value);
       },
       "GET /api/v1/repos/o/r/raw/x?ref=", "", Reply::Json(404, R"({"message":"gone"})"),
       {R"({"message":"gone"})", "gone", 404}},
      {"reader on a missing file: a stream over the error answer",
       [](Client& c, const Context& x) {
         // The same situation one level down: the caller gets a stream over the error body and is
         // responsible for closing it.
         auto a = c.GetFileReader(x, "o", "r", "", "x");
         std::string body = a.Value ? *transport::ReadAll(*a.Value) : "no stream";
         // Value is tested again because a refused request has no stream to close. Closing comes
         // after the read, which needs the stream open.
         if (a.Value) (void)a.Value->Close();
         // The reply is plain text without a message to extract, so the error falls back to one
         // that quotes the status, method, path and body. The quoted path leaves out the "?ref="
         // part.
         return out(a, body);
       },
       "GET /api/v1/repos/o/r/raw/x?ref=", "", Reply::Text(404, "nope"), {"nope", "unknown API error: 404\nRequest: '/api/v1/repos/o/r/raw/x' with 'GET' method and 'nope' body", 404}},
      {"'?', '#' and '%' stay in the path",
       [](Client& c, const Context& x) { return out(c.GetRawFile(x, "o", "r", "a?b/c#d%zz.txt")); },
       "GET /api/v1/repos/o/r/raw/a%3Fb/c%23d%25zz.txt", "", Reply::Text(200, "x"), {"", "", 200}},
      {"a '..' piece is refused",
       [](Client& c, const Context& x) { return out(c.GetRawFile(x, "o", "r", "docs/../../../admin")); }, "", "",
       {}, {"", "path segment \"..\" is not allowed", 0}},
      {"editorconfig with a ref",
       [](Client& c, const Context& x) {
         // The argument order is filepath, then ref, the opposite of the GetFile rows above.
         auto a = c.GetEditorConfig(x, "o", "r", "src/main.c", "dev");
         return out(a, a.Value);
       },
       "GET /api/v1/repos/o/r/editorconfig/src/main.c?ref=dev", "", Reply::Json(200, R"({"indent_style":"tab"})"),
       {R"({"indent_style":"tab"})", "", 200}},
      {"media read without a ref sends no query",
       [](Client& c, const Context& x) { return out(c.GetRawFileOrLFS(x, "o", "r", "a b")); },
       "GET /api/v1/repos/o/r/media/a%20b", "", Reply::Text(200, ""), {"", "", 200}},
      {"no owner", [](Client& c, const Context& x) { return out(c.GetFile(x, "", "r", "", "a")); }, "", "", {},
       {"", "path segment [0] is empty", 0}},
      {"create: every commit key sent, unset dates as the zero time",
       [](Client& c, const Context& x) {
         // Only the message and content are set, so the expected body shows what the defaults turn
         // into: empty branches, false flags, empty identities and zero times, all written out.
         CreateFileOptions o;
         o.FileOptions.Message = "add";
         // Already base64. The expected body carries the same text, so the client does not encode
         // it again.
         o.Content = "aGk=";
         auto a = c.CreateFile(x, "o", "r", "dir/new file.txt", o);
         // Dereferencing Content and Commit works because this reply supplies both. The newline in
         // "add\n" is kept, as messages are not trimmed.
         return out(a, a.Value.Content->Name + " " + a.Value.Commit->Meta.SHA + " " + a.Value.Commit->Message);
       },
       "POST /api/v1/repos/o/r/contents/dir/new%20file.txt",
       std::string(R"({"message":"add","branch":"","new_branch":"","force_push":false,)") + kEmptyCommit +
           R"(,"signoff":false,"content":"aGk="})",
       Reply::Json(201, R"({"content":{"name":"new file.txt"},"commit":{"sha":"c1","message":"add\n"}})"),
       {"new file.txt c1 add\n", "", 201}},
      {"update",
       [](Client& c, const Context& x) {
         UpdateFileOptions o;
         o.FileOptions.Message = "m";
         o.FileOptions.BranchName = "main";
         o.FileOptions.Author = {"Ann", "ann@x"};
         // The expected body repeats +02:00, so the offset must survive encoding without
         // conversion to UTC. Dates.Committer stays unset and goes out as the zero time beside it.
         o.FileOptions.Dates.Author = *data::ParseTimeLayout(data::RFC3339, "2024-05-06T07:08:09+02:00");
         o.SHA = "s1";
         o.Content = "eA==";
         // The previous path travels in the body as "from_path", while the URL names new.txt.
         o.FromPath = "old.txt";
         return out(c.UpdateFile(x, "o", "r", "new.txt", o));
       },
       "PUT /api/v1/repos/o/r/contents/new.txt",
       R"({"message":"m","branch":"main","new_branch":"","force_push":false,"author":{"name":"Ann","email":"ann@x"},)"
       R"("committer":{"name":"","email":""},"dates":{"author":"2024-05-06T07:08:09+02:00",)"
       R"("committer":"0001-01-01T00:00:00Z"},"signoff":false,"sha":"s1","content":"eA==","from_path":"old.txt"})",
       Reply::Json(200, "{}"), {"", "", 200}},
      {"delete, 204",
       [](Client& c, const Context& x) {
         // With only SHA set, the body still carries every commit key, because the single-file
         // mapping has no omitempty.
         DeleteFileOptions o;
         o.SHA = "s1";
         return out(c.DeleteFile(x, "o", "r", "a.txt", o));
       },
       "DELETE /api/v1/repos/o/r/contents/a.txt",
       std::string(R"({"message":"","branch":"","new_branch":"","force_push":false,)") + kEmptyCommit +
           R"(,"signoff":false,"sha":"s1"})",
       Reply::Text(204, ""), {"", "", 204}},
      {"delete, 200",
       [](Client& c, const Context& x) { return out(c.DeleteFile(x, "o", "r", "a.txt", DeleteFileOptions{})); },
       "DELETE /api/v1/repos/o/r/contents/a.txt", "-", Reply::Json(200, "{}"), {"", "", 200}},
      {"delete, 404: the status, not the server's message",
       [](Client& c, const Context& x) { return out(c.DeleteFile(x, "o", "r", "a.txt", DeleteFileOptions{})); },
       "DELETE /api/v1/repos/o/r/contents/a.txt", "-", Reply::Json(404, R"({"message":"no such file"})"),
       {"", "unexpected Status: 404", 404}},
      {"delete, 201 is not success",
       [](Client& c, const Context& x) { return out(c.DeleteFile(x, "o", "r", "a.txt", DeleteFileOptions{})); },
       "DELETE /api/v1/repos/o/r/contents/a.txt", "-", Reply::Json(201, "{}"), {"", "unexpected Status: 201", 201}},
      {"change files: empty branch and false flags left out",
       [](Client& c, const Context& x) {
         ChangeFilesOptions o;
         // The first entry has an empty SHA and FromPath, so both keys vanish from its JSON; the
         // second sets them, so both appear. Values are positional, in the field order of
         // ChangeFileOperation.
         o.Files = {{"create", "a", "eA==", "", ""}, {"update", "b", "eQ==", "s2", "c"}};
         o.Message = "two";
         return out(c.ChangeFiles(x, "o", "r", o));
       },
       "POST /api/v1/repos/o/r/contents",
       std::string(R"({"files":[{"operation":"create","path":"a","content":"eA=="},)"
                   R"({"operation":"update","path":"b","content":"eQ==","sha":"s2","from_path":"c"}],)"
                   R"("message":"two",)") +
           kEmptyCommit + "}",
       Reply::Json(201, "{}"), {"", "", 201}},
      {"change files, new branch forced",
       [](Client& c, const Context& x) {
         // Files is left empty on purpose of the mapping: the body must still hold "files":[], and
         // ChangeFiles sends it without complaint.
         ChangeFilesOptions o;
         o.BranchName = "main";
         o.NewBranchName = "topic";
         // The counterpart of the row above: once set to true, "force_push" and "signoff" are
         // written, just as the two branch names are when not empty.
         o.ForcePush = true;
         o.Signoff = true;
         return out(c.ChangeFiles(x, "o", "r", o));
       },
       "POST /api/v1/repos/o/r/contents",
       std::string(R"({"files":[],"message":"","branch":"main","new_branch":"topic","force_push":true,)") +
           kEmptyCommit + R"(,"signoff":true})",
       Reply::Json(201, "{}"), {"", "", 201}},
      {"several files by query",
       [](Client& c, const Context& x) {
         // The outer braces build the options and the inner ones the path list. The blank in "b c"
         // comes out as "+" and not %20, because the list is query text here and not part of the
         // URL path.
         auto a = c.GetRepoFileContents(x, "o", "r", "main", GetFilesOptions{{"a", "b c"}});
         return out(a, names(a.Value));
       },
       "GET /api/v1/repos/o/r/file-contents?body=%7B%22files%22%3A%5B%22a%22%2C%22b+c%22%5D%7D&ref=main", "",
       Reply::Json(200, R"([{"name":"a"},{"name":"b c"}])"), {"a,b c", "", 200}},
      {"several files by query, no ref",
       [](Client& c, const Context& x) { return out(c.GetRepoFileContents(x, "o", "r", "", GetFilesOptions{{"a"}})); },
       "GET /api/v1/repos/o/r/file-contents?body=%7B%22files%22%3A%5B%22a%22%5D%7D", "", Reply::Json(200, "[]"),
       {"", "", 200}},
      {"several files, none asked",
       [](Client& c, const Context& x) { return out(c.GetRepoFileContents(x, "o", "r", "main", GetFilesOptions{})); },
       "", "", {}, {"", "empty Files field", 0}},
      {"several files by body",
       [](Client& c, const Context& x) {
         // The list is now plain JSON in the body, with nothing escaped, and only the ref remains
         // in the URL.
         auto a = c.PostRepoFileContents(x, "o", "r", "v1", GetFilesOptions{{"a", "b"}});
         return out(a, names(a.Value));
       },
       "POST /api/v1/repos/o/r/file-contents?ref=v1", R"({"files":["a","b"]})",
       Reply::Json(200, R"([{"name":"a"},{"name":"b"}])"), {"a,b", "", 200}},
      {"several files by body, none asked",
       [](Client& c, const Context& x) { return out(c.PostRepoFileContents(x, "o", "r", "", GetFilesOptions{})); },
       "", "", {}, {"", "empty Files field", 0}},
      {"extended contents",
       [](Client& c, const Context& x) {
         // The ref is given first, yet the expected URL has "includes" before "ref", because the
         // query is written in key order.
         auto a = c.GetContentsExt(x, "o", "r", "docs", GetContentsExtOptions{"main", "file_contents"});
         // The reply has no "file_contents" key, so FileContents must remain unset and the result
         // ends in " no file".
         return out(a, names(a.Value.DirContents) + (a.Value.FileContents ? " file" : " no file"));
       },
       "GET /api/v1/repos/o/r/contents-ext/docs?includes=file_contents&ref=main", "",
       Reply::Json(200, R"({"dir_contents":[{"name":"a"}]})"), {"a no file", "", 200}},
      {"extended contents, no query",
       [](Client& c, const Context& x) { return out(c.GetContentsExt(x, "o", "r", "a#b", GetContentsExtOptions{})); },
       "GET /api/v1/repos/o/r/contents-ext/a%23b", "", Reply::Json(200, "{}"), {"", "", 200}},
  });
  // clang-format on
}

// Servers before 1.12 need the branch of a write named; newer ones get it as
// the caller gave it.
TEST(Contents, OldServerWritesNameTheDefaultBranch) {
  struct row {
    std::string version, branch;
    std::vector<std::string> want;  // requests after the version query
    std::string sentBranch;
  };
  // The three rows cover each way through setDefaultBranchForOldVersions: an old server with no
  // branch looks up the repository and sends "trunk"; an old server with "dev" and a newer one
  // with no branch both skip the lookup and send what they were given.
  for (const auto& r : std::vector<row>{
           {"1.11.0", "", {"GET /api/v1/repos/o/r", "POST /api/v1/repos/o/r/contents/a"}, "trunk"},
           {"1.11.0", "dev", {"POST /api/v1/repos/o/r/contents/a"}, "dev"},
           {"1.20.0", "", {"POST /api/v1/repos/o/r/contents/a"}, ""},
       }) {
    SCOPED_TRACE(r.version + " " + r.branch);
    // A new server for each row keeps its request log to that row, which the count and positions
    // below depend on.
    testing::FakeForge forge;
    // The doubled braces are literal ones for fmt, so the reply reads {"version":"1.11.0"} in the
    // first row.
    forge.Route("GET", "/api/v1/version", Reply::Json(200, fmt::format(R"({{"version":"{}"}})", r.version)));
    // Registered for every row, although only the first should use it. An unwanted lookup in
    // another row would show up as an extra request in the count below.
    forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"default_branch":"trunk"})"));
    forge.Route("POST", "/api/v1/repos/o/r/contents/a", Reply::Json(201, "{}"));
    auto c = test::newTestClient(forge, true);
    CreateFileOptions o;
    o.FileOptions.BranchName = r.branch;
    auto a = c->CreateFile(Context(), "o", "r", "a", o);
    ASSERT_FALSE(a.Err) << a.Err.Message();
    auto reqs = forge.Requests();
    // The added one is the version query. This has to be an ASSERT: with fewer requests, the
    // indexing below would run past the end.
    ASSERT_EQ(reqs.size(), r.want.size() + 1);
    EXPECT_EQ(reqs[0].path, "/api/v1/version");
    // Shifted by one to step over the version query, so want[0] is compared with reqs[1]. Order
    // counts: the repository lookup has to come before the write.
    for (std::size_t i = 0; i < r.want.size(); ++i) EXPECT_EQ(reqs[i + 1].method + " " + reqs[i + 1].path, r.want[i]);
    // The write is the last request. The search text begins with the quote before "branch", so it
    // cannot match inside "new_branch"; that matters in the third row, where both values are
    // empty.
    EXPECT_NE(reqs.back().body.find(fmt::format(R"("branch":"{}")", r.sentBranch)), std::string::npos)
        << reqs.back().body;
  }
}

}  // namespace
}  // namespace vn::sdk
