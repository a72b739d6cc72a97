#pragma once
// Twips: the window's layout is given in twips (1/1440 inch) and turned into pixels through
// the logical DPI of the screen the window is on, so it keeps its proportions on a screen of
// 96 dpi, of 192 dpi or anything between. Qt's own high-DPI scaling hands widgets a logical DPI
// of 96 on a scaled screen; either way a twip is dpi / 1440 of a widget's pixel.
//
// Each placed widget keeps its twips in a property, so the whole window can be placed again
// when it moves to a screen of another DPI.

#include <QRect>

class QWidget;

namespace keldara::view {

inline constexpr double kTwipsPerInch = 1440.0;

int TwipsToPixels(int twips, double dpi);
int PixelsToTwips(int pixels, double dpi);

// The logical DPI the layout of `widget` is converted through.
double LayoutDpi(const QWidget& widget);

// Places `widget` at left, top, width and height in twips of its parent, and remembers them.
void PlaceInTwips(QWidget& widget, int left, int top, int width, int height);
// The twips a widget was placed at; an empty rectangle for one that was not.
QRect TwipsOf(const QWidget& widget);
// Places every remembered widget under `root` again for the DPI `root` has now.
void ReplaceInTwips(QWidget& root);

}  // namespace keldara::view
