// The one door out of the program for the texts a person or a log reads:
// error output (messages, errors, debug and verbose lines, the drafts
// report) and the dry-run records.
#pragma once

#include <memory>

#include "internal/terminal/io.h"
#include "internal/transport/redact.h"

namespace vn::app {

// `w` behind a writer that shows each text written through it without the
// secrets the run's requests carried and without the credentials of any URL
// in it (transport::Shown). It goes below every
// filter that folds or drops characters, so that nothing after it can put a
// secret back together. Without a record, `w` itself.
terminal::WriterPtr ShownWriter(terminal::WriterPtr w, std::shared_ptr<transport::SecretRecord> secrets);

}  // namespace vn::app
