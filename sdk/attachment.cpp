/*
 * Wraps one file in a multipart form and sends it as an upload, without gathering the file in
 * memory here. uploadAttachment asks multipartFile for a body; that takes its head and tail text
 * from multipartFrame and plays them out around the file's own reads. One boundary string ends up
 * in the head, the tail and the content type, so all three must come from the same frame.
 */
#include "sdk/attachment.h"

#include <sys/random.h>

#include <algorithm>
#include <cstring>

#include "sdk/client.h"

namespace vn::sdk {
namespace {

std::string randomBoundary() {
  unsigned char b[30];
  std::size_t got = 0;
  while (got < sizeof b) {
    // getrandom may return fewer bytes than asked for, so the loop goes on at b + got until all 30
    // are filled. They make 60 hex digits, under the 70 characters a multipart boundary may have.
    ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s += hex[c >> 4];
    s += hex[c & 15];
  }
  return s;
}

// A file name inside a quoted header parameter: quotes and backslashes
// escaped.
std::string quotedName(std::string_view name) {
  std::string out;
  for (char c : name) {
    // Without this the name a"b would end the quoted value after a; it goes out as a\"b.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// C0 controls, DEL and the C1 controls (as UTF-8).
bool hasControl(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < name.size()) {
      auto d = static_cast<unsigned char>(name[i + 1]);
      // U+0085 is c2 85 and is refused, while c2 a0, the no-break space, passes.
      if (d >= 0x80 && d <= 0x9f) return true;
    }
  }
  return false;
}

// The part head, the file as it is read, the closing boundary.
class multipartBody : public transport::Body {
 public:
  multipartBody(std::string head, transport::BodyPtr file, std::string tail)
      : head_(std::move(head)), file_(std::move(file)), tail_(std::move(tail)) {}

  Result<std::size_t> Read(char* buf, std::size_t n) override {
    if (stage_ == 0) {
      if (off_ < head_.size()) return copy(head_, buf, n);
      stage_ = 1;
      // off_ serves the head and then the tail, so it has to start again at 0.
      off_ = 0;
    }
    if (stage_ == 1) {
      auto r = file_->Read(buf, n);
      if (!r) return r;
      if (*r > 0) return r;
      stage_ = 2;
    }
    if (off_ < tail_.size()) return copy(tail_, buf, n);
    return std::size_t{0};
  }
  Error Close() override {
    if (closed_) return {};
    // Set before the file's own Close, so a second call returns no error and does not close the
    // file twice.
    closed_ = true;
    return file_->Close();
  }

 private:
  std::size_t copy(const std::string& s, char* buf, std::size_t n) {
    std::size_t k = std::min(n, s.size() - off_);
    std::memcpy(buf, s.data() + off_, k);
    off_ += k;
    return k;
  }
  std::string head_;
  transport::BodyPtr file_;
  std::string tail_;
  int stage_ = 0;
  std::size_t off_ = 0;
  bool closed_ = false;
};

}  // namespace

Result<MultipartFrame> multipartFrame(std::string_view fileName, std::string boundary) {
  if (hasControl(fileName)) return Fail(errors::New("attachment file name cannot contain control characters"));
  if (boundary.empty()) boundary = randomBoundary();
  MultipartFrame f;
  f.Head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"attachment\"; filename=\"" +
           quotedName(fileName) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  // The leading line break belongs to the boundary, not to the file's content.
  f.Tail = "\r\n--" + boundary + "--\r\n";
  f.ContentType = "multipart/form-data; boundary=" + boundary;
  return f;
}

Result<MultipartFile> multipartFile(transport::BodyPtr file, std::string_view fileName, std::string boundary) {
  auto frame = multipartFrame(fileName, std::move(boundary));
  if (!frame) return Fail(frame.error());
  return MultipartFile{std::make_shared<multipartBody>(std::move(frame->Head), std::move(file), std::move(frame->Tail)),
                       std::move(frame->ContentType)};
}

Answer<Attachment> Client::uploadAttachment(const Context& ctx, std::string_view path, transport::BodyPtr file,
                                            std::string_view fileName) {
  // file is passed without a move, since the failure branch below still has to close it.
  auto form = multipartFile(file, fileName);
  if (!form) {
    // Nothing is sent; the file is closed all the same.
    if (file) (void)file->Close();
    return {{}, nullptr, form.error()};
  }
  transport::Header h;
  h.Set("Content-Type", form->ContentType);
  Attachment out;
  auto a = getParsedResponseWithAuth(ctx, "POST", path, &h, form->Body, out);
  // The file is closed whatever became of the request.
  (void)form->Body->Close();
  return {std::move(out), a.Resp, a.Err};
}

}  // namespace vn::sdk
