#pragma once
// The program's message box as a Qt window: the text as it stands (never read as markup), the
// title, the icon and the buttons of the box with their access keys, the default button
// focused. Esc and the close box give what the platform's box of that button set gives: OK
// for OK, No for Yes and No; a box of Abort, Retry and Ignore cannot be closed without a
// choice. The box is modal; `parent` may be null.

#include "platform/dialogs/dialog_port.h"

class QString;
class QWidget;

namespace keldara {

Answer show_message_box(const MessageBox& box, QWidget* parent);

// The caption of a button, with its access key: "&OK", "&Yes", ... "&Ignore".
QString button_caption(Answer answer);

}  // namespace keldara
