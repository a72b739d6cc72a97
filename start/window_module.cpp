#include "start/window_module.h"

#include <dlfcn.h>

#include <string>
#include <system_error>

#include "platform/base/error.h"

namespace keldara {
namespace {

// The classic numbers of a missing file and of a library that could not be loaded.
constexpr int kFileNotFound = 53;
constexpr int kCannotLoad = 48;

}  // namespace

std::unique_ptr<WindowToolkit> LoadWindowModule(const std::filesystem::path& program, int* argc,
                                                char** argv) {
  const std::filesystem::path module = program.parent_path() / kWindowModuleName;
  std::error_code ec;
  if (!std::filesystem::exists(module, ec)) {
    throw Error(kFileNotFound, "the window's module " + module.string() + " is not there", "Keldara");
  }
  // Never closed: the toolkit's libraries keep state of their own to the end of the process.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    throw Error(
        kCannotLoad,
        "the window's module " + module.string() + " cannot be loaded: " + (why != nullptr ? why : "?"),
        "Keldara");
  }
  auto entry = reinterpret_cast<WindowModuleEntry>(::dlsym(handle, kWindowModuleEntry));
  WindowToolkit* toolkit = entry != nullptr ? entry(argc, argv, kWindowModuleInterface) : nullptr;
  if (toolkit == nullptr) {
    throw Error(kCannotLoad,
                "the window's module " + module.string() + " belongs to another build of Keldara", "Keldara");
  }
  return std::unique_ptr<WindowToolkit>(toolkit);
}

}  // namespace keldara
