#pragma once
// The shapes of box the program shows again and again, so that a call site says which kind of
// box it shows and leaves out the fields every box of that kind fills the same way.

#include <string>

#include "platform/dialogs/dialog_port.h"

namespace keldara {

// One OK button, with the icon the name says.
MessageBox error_box(std::string text, std::string title = "Error");
MessageBox warning_box(std::string text, std::string title = "Warning");
MessageBox information_box(std::string text, std::string title);

// Yes and No under the warning icon: every question the program asks is about a change the
// user cannot take back. `default_answer` (kYes or kNo) is the button Enter presses.
MessageBox question_box(std::string text, std::string title, Answer default_answer);

// Abort, Retry and Ignore under the error icon, titled "Error": a step that failed and may be
// tried again. `default_answer` is one of the three.
MessageBox abort_retry_ignore_box(std::string text, Answer default_answer);

// The box that stands for the shell copy's error window where no window of its own is at hand.
MessageBox shell_error_box(const ShellError& error);

}  // namespace keldara
