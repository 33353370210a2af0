/*
 * Uploads a file as a multipart form, decodes the server's record of it, and opens downloads by
 * attachment identifier or API path. An upload first tries fileUpload, whose form for a regular
 * file can be opened again; other readers are streamed through sdk::multipartFile. Both ways wrap
 * just the file part for progress, so the form's framing is not counted. Downloads build a URL,
 * fetch it with the client's DownloadSigned and return the body still open for the caller to
 * close.
 */
#include "internal/services/attachments.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/services/files.h"
#include "internal/services/sdk.h"
#include "internal/transport/api_error.h"

namespace vn::services {
namespace {

// The bodies one after another; closing closes each.
class joined : public transport::Body {
 public:
  explicit joined(std::vector<transport::BodyPtr> parts) : parts_(std::move(parts)) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    // A read of 0 means that part has ended, so the loop moves on within the same call; passing
    // that 0 up would end the whole body early.
    while (at_ < parts_.size()) {
      auto r = parts_[at_]->Read(buf, n);
      if (!r || *r > 0) return r;
      ++at_;
    }
    return std::size_t{0};
  }
  Error Close() override {
    Error first;
    // Closing goes on after a failure, and the first error is the one returned.
    for (auto& p : parts_) {
      auto err = p->Close();
      if (err && !first) first = err;
    }
    return first;
  }

 private:
  std::vector<transport::BodyPtr> parts_;
  std::size_t at_ = 0;
};

// A body that reports how much of it was read.
class reported : public transport::Body {
 public:
  reported(transport::BodyPtr inner, uploadProgress progress)
      : inner_(std::move(inner)), progress_(std::move(progress)) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    auto got = inner_->Read(buf, n);
    if (got && *got > 0) progress_(static_cast<std::int64_t>(*got));
    return got;
  }
  Error Close() override { return inner_->Close(); }

 private:
  transport::BodyPtr inner_;
  uploadProgress progress_;
};

transport::BodyPtr reporting(transport::BodyPtr body, const uploadProgress& progress) {
  // `reported` calls its callback unchecked, and calling an empty std::function throws, so without
  // one the body goes back unwrapped.
  if (!progress) return body;
  return std::make_shared<reported>(std::move(body), progress);
}

Error sshDownloadRefused() {
  return errors::New(
      "Vorna does not accept SSH key accounts for attachment downloads from private repositories; log in with a token: "
      "vn auth login --with-token");
}

}  // namespace

Result<std::optional<formBody>> fileUpload(std::string_view name, const transport::BodyPtr& reader,
                                           const uploadProgress& progress) {
  // No value tells the caller to stream the reader instead; an error stops the upload.
  auto file = std::dynamic_pointer_cast<File>(reader);
  if (!file) return std::optional<formBody>();
  auto at = regular(file->Fd());
  if (!at) return std::optional<formBody>();
  auto frame = sdk::multipartFrame(name);
  if (!frame) return Fail(frame.error());
  auto h = file->handle();
  // A position past the end gives an empty range, not a negative one: position 10 in a 6-byte file
  // makes both ends 10.
  const std::int64_t from = at->position, to = std::max(at->position, at->size);
  // A send that starts over takes back what the one before it reported.
  auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
  uploadProgress counted;
  if (progress) {
    counted = [sent, progress](std::int64_t n) {
      *sent += n;
      progress(n);
    };
  }
  // Captured by value, because the function is kept for replays and can run after fileUpload has
  // returned.
  auto open = [h, from, to, head = frame->Head, tail = frame->Tail, progress, counted,
               sent]() -> Result<transport::BodyPtr> {
    // If 4 bytes were reported before a resend, this reports -4 and counts from 0 again, so the
    // caller's sum does not count them twice.
    if (auto before = sent->exchange(0); before > 0 && progress) progress(-before);
    return transport::BodyPtr(std::make_shared<joined>(std::vector<transport::BodyPtr>{
        transport::BytesBody(head), reporting(fileSection(h, from, to), counted), transport::BytesBody(tail)}));
  };
  auto first = open();
  if (!first) return Fail(first.error());
  // Must match what `joined` yields: a 10-byte file at position 4 adds 6 to the size of the
  // framing.
  const auto length = static_cast<std::int64_t>(frame->Head.size() + frame->Tail.size()) + (to - from);
  return std::optional<formBody>(formBody{transport::Replayable(*first, open, length), frame->ContentType});
}

Error decodeError(const Ctx& ctx, const transport::Response* resp, const Error& readErr, const Error& decodeErr) {
  if (ctx.ctx().Done()) return ctx.ctx().Err();
  if (decodeErr) return ErrInvalidJSON;
  return transport::ResponseError(ctx, resp, readErr);
}

Result<IssueAttachment> uploadAttachment(const Ctx& ctx, const transport::Client& client, std::string_view path,
                                         std::string_view name, transport::BodyPtr reader,
                                         const uploadProgress& progress) {
  // The caller's reader is done with on every way out.
  struct closer {
    transport::BodyPtr r;
    ~closer() {
      if (r) (void)r->Close();
    }
  } own{reader};

  transport::BodyPtr body;
  std::string contentType;
  auto replayable = fileUpload(name, reader, progress);
  if (!replayable) return Fail(replayable.error());
  // On this path `own` keeps the reader, so it is closed when the function returns, after the
  // request is over and the answer is read.
  if (*replayable) {
    body = (*replayable)->body;
    contentType = (*replayable)->contentType;
  } else {
    // Not a regular file: the form streams as the reader is read, so
    // nothing is held whole in memory.
    auto form = sdk::multipartFile(reporting(reader, progress), name);
    if (!form) return Fail(form.error());
    body = form->Body;
    contentType = form->ContentType;
    own.r = body;  // closing the form closes the reader, once
  }
  transport::Header h;
  h.Set("Content-Type", contentType);
  auto resp = client.Do(ctx, "POST", path, body, &h);
  if (!resp) return Fail(resp.error());
  auto& r = **resp;
  auto text = transport::ReadAll(*r.body);
  (void)r.body->Close();
  if (!text) return Fail(decodeError(ctx, &r, text.error(), {}));
  sdk::Attachment a;
  if (auto err = data::FromJSON(*text, a)) return Fail(decodeError(ctx, &r, {}, err));
  return assetFrom(a);
}

IssueAttachment assetFrom(const sdk::Attachment& a) {
  IssueAttachment out;
  out.ID = a.ID;
  out.Name = a.Name;
  out.Size = a.Size;
  out.DownloadCount = a.DownloadCount;
  out.URL = assetURL(a);
  out.CreatedAt = timestamp(a.Created);
  return out;
}

std::string assetURL(const sdk::Attachment& a) {
  const std::string& url = a.DownloadURL;
  auto at = url.rfind("/releases/download/");
  if (at == std::string::npos || a.UUID.empty()) return url;
  std::string prefix = url.substr(0, at);
  for (int i = 0; i < 2; ++i) {
    auto cut = prefix.rfind('/');
    if (cut == std::string::npos) return url;
    prefix.resize(cut);
  }
  if (prefix.find("://") == std::string::npos) return url;
  return prefix + "/attachments/" + transport::PathEscape(a.UUID);
}

Result<transport::BodyPtr> downloadAttachment(const Ctx& ctx, const transport::Client& client,
                                              const sdk::Attachment& a) {
  // Slashes, backslashes and dots are refused before any request, so the identifier stays one path
  // segment and cannot be "..".
  if (a.UUID.empty() || a.UUID.find_first_of("/\\.") != std::string::npos)
    return Fail(errors::New("invalid attachment identifier from Vorna"));
  std::string base = client.BaseURL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto resp = client.DownloadSigned(ctx, base + "/attachments/" + transport::PathEscape(a.UUID));
  if (!resp) {
    const auto* e = errors::As<transport::APIError>(resp.error());
    // The login hint needs a 404, no storage named in the error and a client that signs its
    // requests; other failures are returned as they came.
    if (e && e->Status == 404 && e->Storage.empty() && client.Signer) return Fail(sshDownloadRefused());
    return Fail(resp.error());
  }
  return (*resp)->body;
}

Result<transport::BodyPtr> downloadAPI(const Ctx& ctx, const transport::Client& client, std::string_view path) {
  auto url = client.URL(path);
  if (!url) return Fail(url.error());
  auto resp = client.DownloadSigned(ctx, *url);
  if (!resp) return Fail(resp.error());
  return (*resp)->body;
}

}  // namespace vn::services
