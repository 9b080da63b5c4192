/*
 * Fixed colours of the display as compile-time QRgb values, all fully opaque because qRgb sets
 * alpha to 255. The Above, Below and Within sets hold one colour per zone of a value against its
 * limits for bands, bars, difference texts and number boxes, and the pass and fail pairs hold a
 * text and a fill colour each.
 */
#pragma once
// The colours of the channel display and its status bar.
#include <QRgb>

namespace qm::palette {

inline constexpr QRgb kWhite = 0xffffffff;
inline constexpr QRgb kBlack = 0xff000000;
// One grey serves both the grid pen and the empty grid.
inline constexpr QRgb kGrid = qRgb(100, 100, 100);      // grid pen, empty grid
inline constexpr QRgb kHatch = qRgb(155, 155, 155);     // cross-hatch lines
inline constexpr QRgb kBandAbove = qRgb(255, 200, 200);
inline constexpr QRgb kBandBelow = qRgb(255, 255, 200);
inline constexpr QRgb kBandWithin = qRgb(200, 255, 200);
inline constexpr QRgb kBarLatched = qRgb(0, 128, 0);
inline constexpr QRgb kBarAbove = qRgb(208, 0, 0);
inline constexpr QRgb kBarBelow = qRgb(200, 200, 0);
inline constexpr QRgb kBarWithin = qRgb(0, 0, 240);
inline constexpr QRgb kBaseline = qRgb(255, 0, 0);
// The value text and the above-limit difference text share one colour.
inline constexpr QRgb kValueText = qRgb(255, 50, 50);
inline constexpr QRgb kDiffAbove = qRgb(255, 50, 50);
inline constexpr QRgb kDiffBelow = qRgb(255, 255, 50);
inline constexpr QRgb kDiffWithin = qRgb(50, 155, 50);
inline constexpr QRgb kBoxAbove = qRgb(255, 200, 100);
inline constexpr QRgb kBoxBelow = qRgb(255, 255, 100);
inline constexpr QRgb kBoxWithin = qRgb(100, 255, 100);
inline constexpr QRgb kNumberText = qRgb(50, 50, 150);
inline constexpr QRgb kCorrGood = qRgb(50, 150, 50);
inline constexpr QRgb kCorrBad = qRgb(250, 50, 50);
inline constexpr QRgb kFailText = qRgb(250, 250, 50);
inline constexpr QRgb kFailFill = qRgb(255, 100, 100);
inline constexpr QRgb kPassText = qRgb(50, 50, 250);
inline constexpr QRgb kPassFill = qRgb(100, 255, 100);
inline constexpr QRgb kLoadText = qRgb(150, 150, 150);
inline constexpr QRgb kOverlayText = qRgb(0, 255, 0);

}  // namespace qm::palette
