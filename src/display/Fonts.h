#pragma once
// Fonts of the display by the measures the look is defined in: the height of the
// character cell (ascent + descent) and the average character width, both in pixels.
// Liberation Sans stands in for Arial (same metrics), WenQuanYi Micro Hei for the
// Chinese face; texts with Chinese characters fall back to it.
#include <QFont>

namespace qm::fonts {

inline constexpr const char* kSans = "Liberation Sans";
inline constexpr const char* kChinese = "WenQuanYi Micro Hei";

struct Spec {
    double cellHeight = 0;  // pixels; <= 0 gives no font
    double avgWidth = 0;    // pixels; 0 keeps the natural width
    bool italic = false;
    int weight = QFont::Normal;
    bool chineseFirst = false;  // the Chinese face first (status bar)
};

QFont make(const Spec& spec);

}  // namespace qm::fonts
