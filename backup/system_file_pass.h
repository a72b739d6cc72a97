#pragma once
// The decisions of the system-file pass after a failure, apart from the copying, so that every
// answer can be followed without making a row fail.

#include <cstddef>
#include <string_view>

#include "platform/base/error.h"
#include "platform/dialogs/dialog_port.h"

namespace keldara {

// How the pass goes on after its error box was answered.
struct SystemFilePassStep {
  enum class Kind {
    kEnd,            // the pass ends
    kRow,            // the pass goes on from row `row` of kSystemFiles, at its check-box test
    kInternalError,  // the entry most recently begun is unknown: the "Internal Error" box, then the end
  };
  Kind kind = Kind::kEnd;
  std::size_t row = 0;
};

// Abort ends the pass. Retry goes back to the entry most recently begun, Ignore to the row
// after it (the end after the last row); both look the entry up by its name among the table's
// names, and a name that is none of them (still empty: no checked row had begun) is an
// internal error.
SystemFilePassStep StepAfterAnswer(std::string_view last_begun, Answer answer);

// The Abort/Retry/Ignore box for a failure while backing up the entry `name`.
MessageBox SystemFileErrorBox(std::string_view name, const Error& error);

// The box shown when a failure cannot be placed in the table.
MessageBox SystemFileInternalErrorBox();

}  // namespace keldara
