/*
 * Sends one raw request to the instance's API, or walks the pages of a listing, and prints what
 * comes back. runAPI checks flags, headers, fields and method first, then reads field files and
 * input, fills the endpoint's placeholders against the resolved target and places the fields in
 * the query or the body. sendAndWrite hands a visitor to the API service; a response then goes to
 * apiResponse::write, or is collected and printed at the end by writeSlurped. Request and response
 * heads go to standard error through writeHead, apart from the bodies, which go to the chosen
 * output.
 */
#include "internal/app/api/api.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "internal/app/frame/args.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/download.h"
#include "internal/app/frame/human_output.h"
#include "internal/clierr/clierr.h"
#include "internal/git/branches.h"
#include "internal/platform/data/encode.h"
#include "internal/platform/data/json_stream.h"
#include "internal/platform/jsontext/writer.h"
#include "internal/platform/text/text.h"
#include "internal/services/api.h"
#include "internal/services/files.h"
#include "internal/terminal/output/jq.h"
#include "internal/terminal/output/output.h"
#include "internal/terminal/prompt/sources.h"
#include "internal/terminal/safe_writer.h"
#include "internal/transport/client.h"
#include "internal/transport/redact.h"

namespace vn::app {
namespace {

// Entries must be upper case, as apiMethod upper-cases its input before the search. The usage
// error lists them in this order.
constexpr std::string_view apiMethods[] = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};

// Only these answers go through --jq or into a slurped array; another status, 304 for example, is
// printed as it came.
bool success(int status) { return status >= 200 && status <= 299; }

// The media type of a Content-Type value, parameters dropped.
std::string mediaType(std::string_view contentType) {
  // Without a semicolon, find gives npos and substr takes the whole value, so "Application/JSON;
  // charset=utf-8" and "application/json" come out the same.
  auto semi = contentType.find(';');
  return text::ToLower(text::TrimSpace(contentType.substr(0, semi)));
}

// Expects the lower-cased result of mediaType. The suffix test lets types such as
// "application/problem+json" count as JSON.
bool jsonMedia(std::string_view media) { return media == "application/json" || text::HasSuffix(media, "+json"); }

// A failure gives an empty string too, so a caller has to look at err before it takes the result
// for an empty page.
std::string readBody(transport::Response& resp, Error& err) {
  auto all = transport::ReadAll(*resp.body);
  if (!all) {
    err = all.error();
    return {};
  }
  return std::move(*all);
}

// Standard input as a request body, read once.
class readerBody : public transport::Body {
 public:
  explicit readerBody(terminal::ReaderPtr r) : r_(std::move(r)) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override { return r_->Read(std::span<char>(buf, n)); }

 private:
  terminal::ReaderPtr r_;
};

// The search goes on after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: an empty text matches at any position and the loop
// would not end.
std::string replaceEvery(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Gives "1 page" or "1000 pages", for both messages about the page limit.
std::string pageCount(int n) { return n == 1 ? "1 page" : fmt::format("{} {}s", n, "page"); }

// The characters HTTP allows in a header name. A space is not among them, so "X A: 1" is refused.
bool headerNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

// Fields and headers --------------------------------------------------------

Result<apiFieldMap> apiFields(const std::vector<std::string>& raw, const std::vector<std::string>& typed) {
  // Raw and typed fields share one map, so -f a=2 beside -F a=1 is a duplicate just as two -f with
  // one name are.
  apiFieldMap out;
  auto add = [&](const std::string& v, bool isTyped) -> Error {
    // The first '=' splits: "a=b=c" is field a with the value "b=c". The name is trimmed only for
    // the test of emptiness and is stored as typed.
    auto eq = v.find('=');
    if (eq == std::string::npos || text::TrimSpace(std::string_view(v).substr(0, eq)).empty())
      return clierr::Usage("API fields require name=value");
    std::string name = v.substr(0, eq), value = v.substr(eq + 1);
    if (out.contains(name)) return clierr::Usage("API field names must be unique");
    if (!isTyped) {
      out.emplace(std::move(name), data::Value(std::move(value)));
      return {};
    }
    // Text that does not parse as JSON is kept as a string: n=5 gives a number, s="5" the string
    // 5, x=abc the string abc. @FILE lands here as plain text too, because no JSON value starts
    // with @; apiFieldFiles replaces it later.
    auto parsed = data::ParseJSON(value);
    out.emplace(std::move(name), parsed ? std::move(*parsed) : data::Value(std::move(value)));
    return {};
  };
  for (const auto& v : raw)
    if (auto err = add(v, false)) return Fail(err);
  for (const auto& v : typed)
    if (auto err = add(v, true)) return Fail(err);
  return out;
}

Error apiFieldFiles(apiFieldMap& fields, const std::vector<std::string>& typed, terminal::Reader& in,
                    const Context& ctx) {
  // All typed values are checked before one is read, so a bad second field fails without using up
  // standard input. Two @- fields cannot work, as the first drains the stream.
  int stdinFields = 0;
  for (const auto& v : typed) {
    // Relies on apiFields having accepted the same list, so there is an '=' in each entry. Without
    // one, npos + 1 would wrap to 0 and the whole entry would pass for the value.
    auto value = std::string_view(v).substr(v.find('=') + 1);
    if (value == "@") return clierr::Usage("file-backed API fields require @PATH or @-");
    if (value == "@-" && ++stdinFields > 1) return clierr::Usage("only one API field may read stdin");
  }
  for (const auto& v : typed) {
    auto eq = v.find('=');
    std::string name = v.substr(0, eq), value = v.substr(eq + 1);
    if (!text::HasPrefix(value, "@")) continue;
    // Dropping the @ leaves a path, or "-" for standard input. The size is bounded by
    // bounded::Data.
    auto content = terminal::readFileOrStdin(in, value.substr(1), bounded::Data, ctx);
    // An interrupt and an oversized file keep their own error. Other failures to read are wrapped
    // as usage errors on the next line, since the command line named the file.
    if (!content && (ctx.Done() || errors::As<bounded::TooLargeError>(content.error()))) return content.error();
    if (!content) return clierr::Wrap(clierr::Exit::Usage, content.error());
    // Overwrites the "@..." text that apiFields stored. The content stays a string even when it is
    // JSON: a file holding [1,2] sends "[1,2]" in quotes.
    fields[name] = data::Value(std::move(*content));
  }
  return {};
}

Result<std::string> apiFieldBody(const apiFieldMap& fields, const Context& ctx) {
  // A field read from a large file takes seconds to escape: it goes in
  // slices, so that an interrupt ends the command before the request.
  constexpr std::size_t slice = std::size_t{1} << 20;
  // An estimate for the reserve: 2 for the braces, 4 a field for the name's quotes, colon and
  // comma, then 2 for a string's quotes or a flat 16 for another value. The extra eighth leaves
  // room for escapes; a longer result only costs a reallocation.
  std::size_t size = 2;
  for (const auto& [name, value] : fields)
    size += name.size() + 4 + (value.IsString() ? value.GetString().size() + 2 : 16);
  std::string out;
  out.reserve(size + size / 8);
  out += '{';
  for (const auto& [name, value] : fields) {
    // A size of 1 means that only the opening brace is there, so the first member gets no comma.
    if (out.size() > 1) out += ',';
    data::AppendJSONString(out, name);
    out += ':';
    if (!value.IsString()) {
      if (auto err = data::AppendJSON(out, value, false)) return Fail(err);
      continue;
    }
    std::string_view rest = value.GetString();
    out += '"';
    while (!rest.empty()) {
      // Looked at before each slice, so an interrupt waits for 1 MiB of escaping at most within a
      // string.
      if (auto err = ctx.Err()) return Fail(err);
      std::size_t cut = std::min(rest.size(), slice);
      // Back to the start of a character; a run of four continuation bytes
      // holds none to split.
      auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(rest[i]) & 0xC0) == 0x80; };
      // Only a cut inside the text can split a character. If a two-byte character starts at
      // 1048575, the byte at the cut, 1048576, is a continuation; start steps back once and the
      // slice ends before the character.
      if (cut < rest.size()) {
        // The cut moves back by three bytes at most, so it stays above zero and each round takes
        // something off rest.
        std::size_t start = cut;
        while (start > cut - 3 && continuation(start)) --start;
        if (!continuation(start)) cut = start;
      }
      // Invalid UTF-8 is replaced within one slice, so a valid character split over two slices
      // would come out as replacement characters.
      jsontext::AppendStringContent(out, rest.substr(0, cut), jsontext::Invalid::Replace);
      rest.remove_prefix(cut);
    }
    out += '"';
  }
  out += '}';
  // Catches a context that ended during the last slice, or one with no string field to check it,
  // before the caller gets a finished body.
  if (auto err = ctx.Err()) return Fail(err);
  return out;
}

Result<transport::Header> apiHeaders(const std::vector<std::string>& values) {
  transport::Header out;
  for (const auto& v : values) {
    // Only the first colon splits, so "X-Time: 10:30" keeps "10:30" in its value. A colon in front
    // means an empty name.
    auto colon = v.find(':');
    if (colon == std::string::npos || colon == 0) return Fail(clierr::Usage("API headers require Name: value"));
    std::string name = v.substr(0, colon), value = v.substr(colon + 1);
    // The name is tested untrimmed, so "X-A : 1" fails for its space.
    if (!std::all_of(name.begin(), name.end(), headerNameChar)) return Fail(clierr::Usage("invalid API header name"));
    // A line break in a value would end the header and start another one, so control characters
    // other than tab are refused, before trimming could hide one at the end. The unsigned type
    // lets bytes from 128 up pass instead of comparing as negative.
    for (unsigned char c : value) {
      if (c != '\t' && (c < ' ' || c == 127)) return Fail(clierr::Usage("invalid API header value"));
    }
    // Lower case, because header names ignore case and the name is lowered for the search.
    static const std::vector<std::string_view> refused = {"authorization",  "proxy-authorization", "host", "connection",
                                                          "content-length", "transfer-encoding",   "te",   "trailer",
                                                          "upgrade"};
    if (std::find(refused.begin(), refused.end(), text::ToLower(name)) != refused.end())
      return Fail(clierr::Usage("API headers cannot override authentication, host, or transport framing"));
    // Add keeps earlier values: "X-A: 1" and "x-a: 2" are both sent, under one canonical name.
    out.Add(transport::CanonicalHeaderKey(name), std::string(text::TrimSpace(value)));
  }
  return out;
}

// Writing answers -----------------------------------------------------------

Error lastByte::Write(std::string_view data) {
  // An empty write leaves the earlier byte in place, and `written` tells a real zero byte from no
  // output at all.
  if (!data.empty()) {
    b = static_cast<unsigned char>(data.back());
    written = true;
  }
  return w.Write(data);
}

// Takes one of three ways: --jq for a success, indented JSON on a terminal, or a raw copy. The
// body can be read only once, so the JSON way has to hand what it has read to the raw copy when
// the text turns out not to be JSON.
Error apiResponse::write(terminal::Writer& w, transport::Response& resp) const {
  const std::string media = mediaType(resp.header.Get("Content-Type"));
  const bool isJSON = jsonMedia(media);
  const bool ok = success(resp.status_code);
  // A failed status goes past --jq, so the server's error body is printed and not put through a
  // filter written for the successful answer.
  if (!jq.empty() && ok) {
    // The answer goes to the engine as it arrives, read once, by its parser.
    auto query = terminal::parseQuery(jq);
    if (!query) return query.error();
    // Set when the body is no JSON, apart from err. With a JSON media type the message keeps the
    // parser's reason; otherwise it names the type, which explains the failure by itself.
    Error invalid;
    auto err = (*query)->RunText(
        ctx, [&](char* buf, std::size_t n) { return resp.body->Read(buf, n); },
        terminal::JQOutput{.Pretty = terminal, .Color = colour}, w, &invalid);
    if (invalid && isJSON)
      return errors::Wrapf(invalid, "--jq needs a JSON response, but the {} response is not valid JSON", media);
    if (invalid)
      return errors::Format("--jq needs a JSON response, but the response is {}", media.empty() ? "not JSON" : media);
    return err;
  }

  // The raw copy: on a terminal without control characters or colours.
  auto last = std::make_shared<lastByte>(w);
  // `last` stays below the terminal filter, so the newline test at the end judges the bytes that
  // were printed and not those the filter dropped.
  terminal::WriterPtr sink = last;
  if (terminal) sink = std::make_shared<terminal::safeWriter>(last, false, true);
  char buf[32768];
  std::string held;
  if (terminal && isJSON) {
    // Indented and coloured as it arrives. The first part is held back, so
    // that a short answer that is not JSON after all prints as it came.
    constexpr std::size_t hold = std::size_t{1} << 20;
    std::string indented;
    // While this holds, `held` collects the raw bytes and `indented` the formatted ones. Only one
    // of the two is printed: `held` if the JSON breaks off early, `indented` otherwise.
    bool holding = true;
    data::JSONStream printer(
        [&](std::string_view piece) -> Error {
          if (holding) {
            indented.append(piece);
            return {};
          }
          return w.Write(piece);
        },
        colour);
    Error bad;
    for (;;) {
      auto n = resp.body->Read(buf, sizeof buf);
      if (!n) return n.error();
      std::string_view piece(buf, *n);
      // A read of 0 bytes is the end of the body; Finish then reports JSON that stops halfway,
      // such as "[1,".
      bad = *n == 0 ? printer.Finish() : printer.Feed(piece);
      // Comes before the error test, so that the raw fallback also prints the piece that failed.
      if (holding) held.append(piece);
      if (bad) {
        if (holding) break;
        // Past what was held back: the rest goes out as it came.
        if (auto err = w.Write("\n")) return err;
        if (auto err = sink->Write(piece)) return err;
        held.clear();
        break;
      }
      // Reached only while the text still parses. A short answer is written here in one go at its
      // end; a 3 MiB one streams from here on, after its first megabyte.
      if (holding && (held.size() > hold || *n == 0)) {
        holding = false;
        held.clear();
        if (auto err = w.Write(indented)) return err;
        indented = std::string();
      }
      if (*n == 0) return {};
    }
    // Reached only after a parse error. `held` is empty if indented output had begun, and the loop
    // below copies what is left of the body.
    if (auto err = sink->Write(held)) return err;
  }
  for (;;) {
    auto n = resp.body->Read(buf, sizeof buf);
    if (!n) return n.error();
    if (*n == 0) break;
    if (auto err = sink->Write(std::string_view(buf, *n))) return err;
  }
  // A JSON answer, a page of a listing and anything on a terminal end with a newline. Other piped
  // output stays byte for byte, and an empty body prints nothing.
  if (last->written && last->b != '\n' && (terminal || isJSON || paginated)) return w.Write("\n");
  return {};
}

Error apiResponse::writeSlurped(terminal::Writer& w, const std::vector<std::string>& pages) const {
  // The pages are joined as text, not merged: "[1]" and "[2,3]" give [[1],[2,3]], and no pages
  // give []. The visitor in sendAndWrite has parsed each page before storing it, so the result is
  // valid JSON.
  std::string all = "[" + text::Join(pages, ",") + "]\n";
  if (terminal) {
    auto indented = data::IndentJSON(all, colour);
    if (!indented) return indented.error();
    return w.Write(*indented);
  }
  return w.Write(all);
}

// Heads ---------------------------------------------------------------------

Error writeHead(terminal::Writer& w, std::string_view prefix, std::string_view first, const transport::Header& header,
                const transport::RequestContext& ctx) {
  // Request and answer lines are data: a short secret does not change them.
  transport::Redactor redact(ctx.Secrets());
  // The secrets are masked before SafeLine changes the text, so they are matched in the form in
  // which they were sent or received.
  std::string out = fmt::format("{}{}\n", prefix, terminal::SafeLine(redact.Data(first)));
  for (const auto& [name, values] : header) {
    // Name and value are masked as one string, and a header with several values gets a line for
    // each.
    for (const auto& v : values) out += fmt::format("{}{}\n", prefix, terminal::SafeLine(redact.Data(name + ": " + v)));
  }
  out += "\n";
  return w.Write(out);
}

Error writeRequestHead(terminal::Writer& w, const transport::Request& req) {
  // Masking works on this copy; the request keeps its real values.
  transport::Header copy = req.header;
  std::vector<std::string> hidden = {"Authorization", "Proxy-Authorization", "Cookie", "Signature", "Sudo"};
  // Headers from the account's configuration have names of the user's choosing, so they cannot be
  // in the fixed list above.
  for (auto& name : transport::ConfiguredHeaders(req)) hidden.push_back(name);
  for (const auto& name : hidden) {
    // A header the request does not carry is passed over, so the printed head shows no header that
    // was not sent.
    if (!copy.Get(name).empty()) copy.Set(name, "(hidden)");
  }
  // The query as sent, but with the values of secret-looking keys hidden.
  return writeHead(w, "> ", fmt::format("{} {}", req.method, transport::redactURL(req.url)), copy, req.ctx);
}

Error writeResponseHead(terminal::Writer& w, const transport::Response& resp, bool verbose) {
  // RedactHeader judges a value by the header's name. The secrets known to the request's context
  // are masked afterwards, in writeHead.
  transport::Header redacted;
  for (const auto& [name, values] : resp.header) {
    for (const auto& v : values) redacted.Add(name, transport::RedactHeader(name, v));
  }
  // A response may carry no request; this empty context then serves writeHead, after RedactHeader
  // has done its part.
  const transport::RequestContext none;
  return writeHead(w, verbose ? "< " : "", fmt::format("{} {}", resp.proto, resp.status), redacted,
                   resp.request ? resp.request->ctx : none);
}

// The command ---------------------------------------------------------------

namespace {

// Combinations of flags that cannot work, before anything is read.
Error checkAPIFlags(const options& global, const apiOptions& o) {
  // "-" means standard output, so --silent and --dry-run accept --output-file with it.
  const bool outputFile = !o.output.empty() && o.output != "-";
  if (o.silent && !global.jq.empty()) return clierr::Usage("--silent cannot be combined with --jq");
  if (o.silent && outputFile) return clierr::Usage("--silent cannot be combined with --output-file");
  if (global.dryRun && outputFile) return clierr::Usage("--dry-run cannot be combined with --output-file");
  return {};
}

// The method asked for, or the one the body implies; upper case.
Result<std::string> apiMethod(const apiOptions& o, bool hasBody) {
  // `given` decides, not the value, as o.method is "GET" in either case. An explicit -X GET with
  // fields must stay GET, so that the fields go into the query.
  std::string method = o.given("method") ? o.method : (hasBody ? "POST" : "GET");
  // toupper is defined only for unsigned char values and EOF, hence the cast of a char that may be
  // negative.
  for (auto& ch : method) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (std::find(std::begin(apiMethods), std::end(apiMethods), method) == std::end(apiMethods)) {
    std::vector<std::string> names(std::begin(apiMethods), std::end(apiMethods));
    return Fail(clierr::Usage("invalid HTTP method {}; use one of {}", text::Quote(method), text::Join(names, ", ")));
  }
  return method;
}

// Needs the final method, so it runs after apiMethod. Fields imply POST: --paginate -f a=1 fails
// here, while the same with -X GET passes and puts the field into the query.
Error checkPaging(const options& global, const apiOptions& o, const std::string& method) {
  if (o.slurp && !o.paginate) return clierr::Usage("--slurp requires --paginate");
  if (o.slurp && !global.jq.empty()) return clierr::Usage("--slurp cannot be combined with --jq");
  if (o.paginate && (method != "GET" || o.given("input")))
    return clierr::Usage("--paginate requires a body-free GET request");
  // Holds without --paginate too, so --max-pages 0 is refused on its own.
  if (o.maxPages < 1) return clierr::Usage("--max-pages must be positive");
  return {};
}

// --input as the request body: a file, or standard input for "-".
Result<transport::BodyPtr> inputBody(commandEnv& env, const apiOptions& o) {
  // A null body stands for none. runAPI refuses --input together with fields, so placeFields does
  // not replace a body opened here.
  if (!o.given("input")) return transport::BodyPtr();
  if (o.input == "-") return transport::BodyPtr(std::make_shared<readerBody>(env.streams().In));
  auto opened = services::File::Open(o.input);
  // Not wrapped as a usage error, unlike the file of a typed field: a missing --input file exits
  // with 1, not 2.
  if (!opened) return Fail(opened.error());
  return services::fileBody(*opened);
}

// {branch}, {owner} and {repo} filled in; the target resolved (with a
// repository when the endpoint names one).
Result<target> fillPlaceholders(commandEnv& env, std::string& endpoint) {
  // A copy for the test alone: with the known placeholders turned into letters, a brace still
  // present belongs to an unknown name such as {name}, or stands alone. This comes before Git or
  // the target is asked.
  std::string plain = replaceEvery(replaceEvery(replaceEvery(endpoint, "{owner}", "o"), "{repo}", "r"), "{branch}",
                                   "b");
  if (plain.find_first_of("{}") != std::string::npos)
    return Fail(clierr::Usage("unsupported API placeholder; use {owner}, {repo}, and {branch}"));
  if (endpoint.find("{branch}") != std::string::npos) {
    auto git = env.git();
    // No Git gives an empty name, which fails with the same message as a detached checkout.
    auto branch = git ? git::CurrentBranch(env.ctx(), *git, env.global().cwd) : Result<std::string>(std::string());
    if (!branch || branch->empty()) return Fail(clierr::Usage("{branch} requires a checked-out Git branch"));
    // Escaped, so that branch feat/x becomes feat%2Fx and stays one path segment.
    endpoint = replaceEvery(endpoint, "{branch}", transport::PathEscape(*branch));
  }
  // A repository is demanded only if the endpoint names one, so "user" works outside a clone.
  const bool needsRepo = endpoint.find("{owner}") != std::string::npos || endpoint.find("{repo}") != std::string::npos;
  auto [t, terr] = env.resolve(needsRepo);
  if (terr) return Fail(terr);
  if (needsRepo) {
    auto [owner, name] = t.ownerName();
    endpoint = replaceEvery(endpoint, "{owner}", transport::PathEscape(owner));
    endpoint = replaceEvery(endpoint, "{repo}", transport::PathEscape(name));
  }
  return t;
}

// Fields go into the query of GET and HEAD, and are the JSON body otherwise.
Error placeFields(const apiFieldMap& fields, const std::string& method, std::string& endpoint, transport::BodyPtr& body,
                  const Context& ctx) {
  // Leaves the endpoint as typed and keeps a body that came from --input.
  if (fields.empty()) return {};
  if (method == "GET" || method == "HEAD") {
    auto u = transport::ParseURL(endpoint);
    if (!u) return clierr::Usage("invalid API endpoint");
    // Parsed into names and values so that a field replaces a parameter of the same name:
    // "?state=open&title=old" with title=new gives state=open&title=new.
    auto query = transport::ParseQuery(u->raw_query);
    for (const auto& [name, value] : fields) {
      std::string text;
      // A string goes in without JSON quotes, another value as its JSON text: n=[1] becomes
      // n=%5B1%5D once encoded.
      if (value.IsString()) {
        text = value.GetString();
      } else if (auto err = data::AppendJSON(text, value, false)) {
        return err;
      }
      query[name] = {std::move(text)};
    }
    u->raw_query = transport::EncodeQuery(query);
    endpoint = u->String();
    return {};
  }
  // Methods other than GET and HEAD all come here, so DELETE with fields sends a JSON body as
  // well.
  auto json = apiFieldBody(fields, ctx);
  if (!json) return json.error();
  body = transport::BytesBody(std::move(*json));
  return {};
}

// Sends the request (every page with --paginate) and writes the answers.
Error sendAndWrite(commandEnv& env, const apiOptions& o, const target& t, const std::string& endpoint,
                   const std::string& method, const transport::BodyPtr& body, const transport::Header& header) {
  const auto& global = env.global();
  const bool outputFile = !o.output.empty() && o.output != "-";
  apiResponse resp;
  // A file gets no indentation, colours or filtering, even when the command runs on a terminal.
  resp.terminal = env.streams().OutTTY && !outputFile;
  resp.colour = resp.terminal && env.colorEnabled();
  resp.paginated = o.paginate;
  resp.jq = global.jq;
  resp.ctx = env.ctx();
  services::API api{*t.client};
  std::vector<std::string> pages;
  auto errOut = env.streams().ErrOut;
  // One writer serves the whole walk, so the pages of a --paginate run end up in one output. An
  // error returned from here keeps a failed run from leaving a file.
  return env.writeOutput(o.output, [&](terminal::Writer& w) -> Error {
    // Called for an answer outside 2xx too: its body is printed here, and Visit then returns the
    // error for the status.
    auto visit = [&](transport::Response& r) -> Error {
      if (o.verbose && r.request) {
        if (auto err = writeRequestHead(*errOut, *r.request)) return err;
      }
      if (o.include || o.verbose) {
        if (auto err = writeResponseHead(*errOut, r, o.verbose)) return err;
      }
      if (o.silent) {
        // The body is still read to its end, so that a transfer that breaks off fails the run
        // although nothing is printed.
        Error err;
        (void)readBody(r, err);
        return err;
      }
      // Under --slurp a failed page is printed at once as it came; the error from Visit then keeps
      // writeSlurped from running.
      if (!o.slurp || !success(r.status_code)) return resp.write(w, r);
      Error err;
      std::string page(text::TrimSpace(readBody(r, err)));
      if (err) return err;
      // An empty page in the array would leave nothing between two commas, which is not JSON.
      if (page.empty()) return {};
      // Parsed only as a test. The text itself is stored, so numbers and member order stay as the
      // server sent them.
      if (!data::ParseJSON(page))
        return errors::Format("--slurp needs JSON pages, but {} did not answer with JSON", endpoint);
      pages.push_back(std::move(page));
      return {};
    };
    Error err = api.Visit(env.ctx(), visit, endpoint, method, body, &header, o.paginate, o.maxPages);
    // The pages up to the limit have been visited by now, so without --slurp they are already
    // written. With --slurp and a chosen limit, the array of those pages still follows below.
    if (err == services::ErrPageLimit) {
      // The default limit guards against endless walks and fails; a limit the
      // user chose is a request, and stopping there is success.
      if (!o.given("max-pages"))
        return errors::Format("--paginate stopped after {} and more pages exist; raise --max-pages",
                              pageCount(o.maxPages));
      env.warn(fmt::format("Stopped after {} as --max-pages asks; more pages exist", pageCount(o.maxPages)));
      err = Error();
    }
    if (err) return err;
    if (o.slurp && !o.silent) return resp.writeSlurped(w, pages);
    return {};
  });
}

}  // namespace

// The order of steps matters. Mistakes on the command line are found before standard input is
// read, and a refused command sends no API request. apiFields fills the map that apiFieldFiles
// completes, placeholders go before the URL check, and placeFields comes last because it may
// change both endpoint and body.
Error runAPI(commandEnv& env, apiOptions& o) {
  const auto& global = env.global();
  if (auto err = checkAPIFlags(global, o)) return err;
  auto header = apiHeaders(o.headerValues);
  if (!header) return header.error();
  auto fields = apiFields(o.raw, o.typed);
  if (!fields) return fields.error();
  const bool hasInput = o.given("input");
  // Asks for the flag and not its value, so that --input "" is an error and does not pass for no
  // input.
  if (hasInput && o.input.empty()) return clierr::Usage("--input requires a file path or -");
  if (hasInput && !fields->empty()) return clierr::Usage("--input cannot be combined with API fields");
  auto method = apiMethod(o, hasInput || !fields->empty());
  if (!method) return method.error();
  if (auto err = checkPaging(global, o, *method)) return err;
  if (!o.output.empty()) {
    // Judged before sending: a POST whose answer could not be stored would already have taken
    // effect on the server.
    if (auto err = validateDownloadDestination(o.output)) return err;
  }
  if (auto err = apiFieldFiles(*fields, o.typed, *env.streams().In, env.ctx())) return err;
  auto body = inputBody(env, o);
  if (!body) return body.error();

  // at(0) exists because the command takes exactly one argument. The copy is rewritten by the
  // steps below, while o keeps what was typed.
  std::string endpoint = o.args.at(0);
  auto t = fillPlaceholders(env, endpoint);
  if (!t) return t.error();
  // The endpoint must lie on the instance's API.
  if (auto checked = t->client->URL(endpoint); !checked) return clierr::Wrap(clierr::Exit::Usage, checked.error());
  if (o.verbose) {
    for (const auto& warning : env.unsentHeaderWarnings(t->host)) env.warn(warning);
  }
  if (auto err = placeFields(*fields, *method, endpoint, *body, env.ctx())) return err;
  return sendAndWrite(env, o, *t, endpoint, *method, *body, *header);
}

// The flags write through pointers into `o`, so it has to live as long as the command; bindRun
// receives it along with the run.
std::unique_ptr<cli::Command> apiCommand(application& app, runFunc<apiOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<apiOptions>();
  cmd->Use = "api <endpoint>";
  cmd->Long =
      "Send a request to the Vorna API of the selected instance and print the response.\n\n"
      "The endpoint is a path under /api/v1, such as repos/{owner}/{repo}/issues, or a URL of the instance's API. "
      "{owner} and {repo} are replaced by the repository of the current directory or --repo, and {branch} by the "
      "checked-out Git branch.\n\n"
      "The method is GET, or POST when fields or --input supply a body; -X selects another. Fields become query "
      "parameters of GET and HEAD requests and a JSON body otherwise: -f adds a string value, -F a typed one (true, "
      "false, null, numbers, arrays and objects are JSON; @FILE reads a file and @- standard input).\n\n"
      "--paginate follows the next-page links of a GET request, or asks for the next page of a list that Vorna "
      "counts in X-Total-Count without links, and prints every page on its own line. --slurp prints the pages as "
      "one JSON array of them instead, so that a script parses one document; it cannot be combined with --jq.\n\n"
      "--jq filters each JSON response with a jq expression and prints strings without quotes; no jq program needs "
      "to be installed. On a terminal JSON responses are indented and coloured. A response outside 2xx prints its "
      "body and then fails with the HTTP status.";
  cmd->Example =
      "# the login of the current account\n"
      "$ vn api user --jq .login\n\n"
      "# create an issue in the current repository; -f sends strings, -F typed values\n"
      "$ vn api repos/{owner}/{repo}/issues -f title='Crash on start' -F labels='[3]'\n\n"
      "# the full names of all your repositories\n"
      "$ vn api user/repos --paginate --jq '.[].full_name'\n\n"
      "# all pages as one array of arrays\n"
      "$ vn api user/repos --paginate --slurp";
  // Guarantees the one argument that runAPI reads, and refuses a blank endpoint before the run
  // starts.
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"endpoint"});
  declare(*cmd, {.output = outputKind::rawJSON, .reason = "api returns raw responses", .writes = true});
  auto& fl = cmd->Flags();
  fl.StringVar(&o->method, "method", "X", "GET", "HTTP `method`");
  fl.StringVar(&o->input, "input", "", "", "Read the request body from a `file`, or stdin with -");
  fl.StringArrayVar(&o->headerValues, "header", "H", {}, "Add an HTTP request header in `name:value` format");
  fl.StringArrayVar(&o->raw, "raw-field", "f", {}, "Add a string parameter in `key=value` format");
  fl.StringArrayVar(&o->typed, "field", "F", {},
                    "Add a typed parameter in `key=value` format; @FILE or @- reads a file or stdin");
  fl.StringVar(&o->output, "output-file", "", "", "Write the complete response to a new `file`");
  fl.BoolVar(&o->include, "include", "i", false, "Print the response status and headers to stderr");
  fl.BoolVar(&o->verbose, "verbose", "", false, "Print the request and the response status and headers to stderr");
  fl.BoolVar(&o->silent, "silent", "", false, "Do not print the response body");
  fl.BoolVar(&o->paginate, "paginate", "", false, "Follow next-page links and print every page");
  fl.BoolVar(&o->slurp, "slurp", "", false, "With --paginate, print the pages as one JSON array of them");
  // The same 1000 is the default in apiOptions, for runs that fill the options without the parser;
  // change both together.
  fl.IntVar(&o->maxPages, "max-pages", "", 1000, "Stop --paginate after this many pages; reaching the default fails");
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

namespace {
// Present for the effect of its initialiser, which registers the command during static
// initialisation.
const bool apiRegistered = registerCommand({
    .name = "api",
    .summary = "Make an authenticated Vorna API request",
    .build = [](application& a) { return apiCommand(a); },
});
}  // namespace

}  // namespace vn::app
