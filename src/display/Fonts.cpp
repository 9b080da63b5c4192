#include "display/Fonts.h"

#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace qm::fonts {

namespace {
// The average character width by which the fonts of the look are specified: the
// advances of the lowercase letters and the space weighted by their frequency in
// English text (per thousand), as the classic font tables define it. Arial's tables
// carry this figure; Liberation Sans has the same advances but stores an average over
// all its glyphs, a third larger, so its own stored figure would make every text of a
// given character width a quarter too narrow.
double weightedAverageWidth(const QFontMetricsF& metrics)
{
    static constexpr int kWeights[26] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6,  35, 20,
                                         56, 56, 17, 4,  49, 56,  71, 31, 10, 18, 3, 18, 2};
    double sum = 166 * metrics.horizontalAdvance(QLatin1Char(' '));
    for (int i = 0; i < 26; ++i)
        sum += kWeights[i] * metrics.horizontalAdvance(QLatin1Char(static_cast<char>('a' + i)));
    return sum / 1000;
}
}  // namespace

QFont make(const Spec& spec)
{
    QFont font;
    const QString sans = QString::fromLatin1(kSans);
    const QString chinese = QString::fromLatin1(kChinese);
    QStringList families;
    families << (spec.chineseFirst ? chinese : sans) << (spec.chineseFirst ? sans : chinese);
    font.setFamilies(families);
    font.setItalic(spec.italic);
    font.setWeight(static_cast<QFont::Weight>(spec.weight));
    font.setKerning(false);  // digits of a number keep fixed places
    font.setHintingPreference(QFont::PreferNoHinting);

    // Scale so that ascent + descent fill the requested cell height.
    constexpr int kProbe = 100;
    font.setPixelSize(kProbe);
    const QFontMetricsF probe(font);
    const double cellPerPixel = std::max(0.1, (probe.ascent() + probe.descent()) / kProbe);
    const int pixelSize = std::max(1, static_cast<int>(std::lround(spec.cellHeight / cellPerPixel)));
    if (spec.avgWidth > 0) {
        const double natural = weightedAverageWidth(probe) / kProbe * pixelSize;
        if (natural > 0)
            font.setStretch(std::clamp(static_cast<int>(std::lround(100 * spec.avgWidth / natural)), 1, 4000));
    }
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace qm::fonts
