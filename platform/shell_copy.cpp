#include "platform/shell_copy.h"

// Placeholder until the real copy lands: copies nothing.
namespace keldara {
Status shell_copy(const Host&, std::string_view, std::string_view, DialogPort&) { return Status::success(); }
}  // namespace keldara
