#pragma once
// The window's module: the Qt window and the Qt dialog port, built as a shared object that
// the program loads (dlopen) only when it shows a box or the window. It lies beside the
// program, under kWindowModuleName: the installed layout carries it (scripts/install), on a
// FAT disk too, where a library needs no execute bit to be loaded.
//
// The module exports one function, kWindowModuleEntry, of type WindowModuleEntry: given the
// program's arguments (the toolkit takes out the options it knows; argc must outlive it) and
// kWindowModuleInterface, it gives the toolkit, or nullptr when the module was built for
// another interface.

#include <filesystem>
#include <memory>

#include "start/window_toolkit.h"

namespace keldara {

inline constexpr char kWindowModuleName[] = "keldara-window.so";
inline constexpr char kWindowModuleEntry[] = "keldara_window_toolkit";
// Raised whenever WindowToolkit or what it passes changes, so a module left from another build
// is refused instead of misread.
inline constexpr int kWindowModuleInterface = 1;

extern "C" {
using WindowModuleEntry = WindowToolkit* (*)(int* argc, char** argv, int interface);
}

// Loads the module beside the program `program` (the running program's file) and makes its
// toolkit, which the caller destroys before the program ends (the module stays loaded). Throws an Error (53
// when the module is not there, 48 when it cannot be loaded or is of another build) whose description names
// the module and the reason.
std::unique_ptr<WindowToolkit> LoadWindowModule(const std::filesystem::path& program, int* argc, char** argv);

}  // namespace keldara
