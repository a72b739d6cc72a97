#pragma once
// The layout's sizes were drawn for a narrower font than most Linux desktops default to, so a
// few captions would lose their last letters ("startups." would read "startup"). Rather than
// move or widen a control, a caption that does not fit is set a little narrower (or, for a
// wrapped text, a little smaller) until every letter shows.

class QWidget;

namespace keldara::view {

// Narrows the captions of the labels, check boxes and option buttons under `root` that are
// wider than their controls; captions that fit keep the window's font as it is.
void FitTexts(QWidget& root);

}  // namespace keldara::view
