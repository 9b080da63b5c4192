#include "display/Fonts.h"

#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace qm::fonts {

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
        const double natural = probe.averageCharWidth() / kProbe * pixelSize;
        if (natural > 0)
            font.setStretch(std::clamp(static_cast<int>(std::lround(100 * spec.avgWidth / natural)), 1, 4000));
    }
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace qm::fonts
