#pragma once
// The settings an install into a Wine prefix starts with. Wine makes only Win.ini and
// System.ini of the ten system files, and a box checked for a file that is not there shows
// its box at every run; so the first settings check only the files the drive holds. Every
// other prefix keeps the window's own initial values (all ten files checked) until the user
// saves settings of his own.

#include "ui/form/context.h"

namespace keldara {

// When the prefix is a Wine prefix and the application profile does not exist yet: writes it
// with the window's initial values, the system-file boxes checked only for the files the drive
// holds (hidden and system files count). Returns true when it wrote the profile. Never
// replaces a profile, whatever it holds.
bool WriteFirstSettings(Context& ctx);

}  // namespace keldara
