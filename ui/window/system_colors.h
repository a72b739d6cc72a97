#pragma once
// Colours as the form stores them: a 32-bit value that is either a colour &H00BBGGRR or, with
// the high bit set, the number of a system colour (&H80000005& the window colour, &H8000000F&
// the button face...). System colours follow the desktop: each maps to a role of the palette
// the widget has, so a dark theme stays dark.

#include <QColor>
#include <QPalette>
#include <cstdint>

class QWidget;

namespace keldara::view {

inline constexpr std::uint32_t kWindowColor = 0x80000005;
inline constexpr std::uint32_t kWindowTextColor = 0x80000008;
inline constexpr std::uint32_t kButtonFaceColor = 0x8000000F;
inline constexpr std::uint32_t kGrayTextColor = 0x80000011;
inline constexpr std::uint32_t kButtonTextColor = 0x80000012;

QColor ResolveColor(std::uint32_t color, const QPalette& palette);

// The text colour and the background of a widget that shows text in a box of its own (a text
// box, a list): its Text and Base roles, in every state, so a disabled box shows exactly these.
// The window colours (the normal look) leave the desktop's palette to the widget.
void SetBoxColors(QWidget& widget, std::uint32_t back_color, std::uint32_t fore_color);
// The text colour of a label: its WindowText role, in every state; the button text colour (the
// normal look) leaves the desktop's palette to the label.
void SetLabelColor(QWidget& widget, std::uint32_t fore_color);

}  // namespace keldara::view
