#include "internal/app/frame/shown_writer.h"

#include <mutex>
#include <string>
#include <vector>

#include "internal/transport/shown.h"

namespace vn::app {
namespace {

class shownWriter : public terminal::Writer {
 public:
  shownWriter(terminal::WriterPtr w, std::shared_ptr<transport::SecretRecord> secrets)
      : w_(std::move(w)), secrets_(std::move(secrets)) {}

  // A run that sent nothing yet has no secret, but the credentials of a
  // URL (an instance URL refused before any request) are hidden all the same.
  Error Write(std::string_view data) override {
    auto list = secrets_->List();
    std::lock_guard lk(mu_);
    return w_->Write(transport::Shown(list, data));
  }
  int Fd() const override { return w_->Fd(); }

 private:
  terminal::WriterPtr w_;
  std::shared_ptr<transport::SecretRecord> secrets_;
  std::mutex mu_;  // one text at a time, as the writer below takes them
};

}  // namespace

terminal::WriterPtr ShownWriter(terminal::WriterPtr w, std::shared_ptr<transport::SecretRecord> secrets) {
  if (!w || !secrets || std::dynamic_pointer_cast<shownWriter>(w)) return w;
  return std::make_shared<shownWriter>(std::move(w), std::move(secrets));
}

}  // namespace vn::app
