#pragma once
// The settings file and the application profile, and the window's load and unload handlers.

#include <string>

#include "ui/form/context.h"

namespace keldara {

// The application profile: the application folder followed by "\Backup.ini".
std::string ApplicationProfile(Context& ctx);

void Form_Load(Context& ctx);
void Form_QueryUnload(Context& ctx);
void LoadSettings(Context& ctx);
void SaveSettings(Context& ctx);

}  // namespace keldara
