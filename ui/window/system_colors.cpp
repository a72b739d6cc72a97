#include "ui/window/system_colors.h"

#include <QApplication>
#include <QWidget>

namespace keldara::view {
namespace {

constexpr std::uint32_t kSystemColor = 0x80000000u;

struct SystemRole {
  std::uint32_t index;
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};

// The system colours by their number. The button face is the dialog's face (Window), which is
// what a frame's surface and a greyed text box must blend with; grey text is what the palette
// uses for disabled text.
constexpr SystemRole kSystemRoles[] = {
    {0x05, QPalette::Active, QPalette::Base},             // window
    {0x08, QPalette::Active, QPalette::Text},             // window text
    {0x0D, QPalette::Active, QPalette::Highlight},        // highlight
    {0x0E, QPalette::Active, QPalette::HighlightedText},  // highlight text
    {0x0F, QPalette::Active, QPalette::Window},           // button face
    {0x10, QPalette::Active, QPalette::Mid},              // button shadow
    {0x11, QPalette::Disabled, QPalette::Text},           // grey text
    {0x12, QPalette::Active, QPalette::ButtonText},       // button text
    {0x14, QPalette::Active, QPalette::Light},            // button highlight
    {0x15, QPalette::Active, QPalette::Shadow},           // 3D dark shadow
    {0x16, QPalette::Active, QPalette::Midlight},         // 3D light
    {0x17, QPalette::Active, QPalette::ToolTipText},      // tooltip text
    {0x18, QPalette::Active, QPalette::ToolTipBase},      // tooltip background
};

void SetInEveryGroup(QPalette& palette, QPalette::ColorRole role, const QColor& color) {
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, role, color);
  }
}

}  // namespace

QColor ResolveColor(std::uint32_t color, const QPalette& palette) {
  if ((color & kSystemColor) == 0) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
  }
  const std::uint32_t index = color & ~kSystemColor;
  for (const SystemRole& system : kSystemRoles) {
    if (system.index == index) return palette.color(system.group, system.role);
  }
  return palette.color(QPalette::Active, QPalette::WindowText);
}

void SetBoxColors(QWidget& widget, std::uint32_t back_color, std::uint32_t fore_color) {
  if (back_color == kWindowColor && fore_color == kWindowTextColor) {
    // The normal look: the desktop's own palette, which also follows a change of theme.
    widget.setPalette(QPalette());
    return;
  }
  // Resolved against the desktop's palette, not the widget's, which holds the last colours set.
  const QPalette desktop = QApplication::palette(&widget);
  QPalette palette = widget.palette();
  SetInEveryGroup(palette, QPalette::Base, ResolveColor(back_color, desktop));
  SetInEveryGroup(palette, QPalette::Text, ResolveColor(fore_color, desktop));
  widget.setPalette(palette);
}

void SetLabelColor(QWidget& widget, std::uint32_t fore_color) {
  if (fore_color == kButtonTextColor) {
    widget.setPalette(QPalette());
    return;
  }
  const QPalette desktop = QApplication::palette(&widget);
  QPalette palette = widget.palette();
  SetInEveryGroup(palette, QPalette::WindowText, ResolveColor(fore_color, desktop));
  widget.setPalette(palette);
}

}  // namespace keldara::view
