#pragma once
// ChkFrame: the check-box frame. Its Value switches every control placed inside it: a value
// other than 0 enables them and gives text boxes and labels their normal colours; 0 disables
// and greys them.

#include <string>
#include <vector>

#include "ui/form/controls.h"

namespace keldara {

namespace system_color {
inline constexpr std::uint32_t kButtonFace = 0x8000000F;
inline constexpr std::uint32_t kButtonText = 0x80000012;
inline constexpr std::uint32_t kGrayText = 0x80000011;
inline constexpr std::uint32_t kWindow = 0x80000005;
inline constexpr std::uint32_t kWindowText = 0x80000008;
}  // namespace system_color

class ChkFrame {
 public:
  explicit ChkFrame(std::string caption) : caption_(std::move(caption)) {}

  int value() const { return value_; }
  // A new state behaves as a click on the box: the contained controls follow, then Click is
  // raised. The state it has already changes nothing. Values other than 0, 1, 2 are refused.
  void set_value(int value);
  // The user's click on the box: toggles between 0 and 1.
  void click_box();

  const std::string& caption() const { return caption_; }
  void set_caption(std::string caption) { caption_ = std::move(caption); }

  // Controls placed inside the frame, in the order the container lists them.
  void contain(TextBox& box) { text_boxes_.push_back(&box); }
  void contain(Label& label) { labels_.push_back(&label); }
  void contain(OptionButton& button) { buttons_.push_back(&button); }

  // Brings the contained controls in line with value() (also called when the frame is shown).
  void UpdateContainedControls();

  Signal Click;

 private:
  std::string caption_;
  int value_ = 0;
  std::vector<TextBox*> text_boxes_;
  std::vector<Label*> labels_;
  std::vector<OptionButton*> buttons_;
};

}  // namespace keldara
