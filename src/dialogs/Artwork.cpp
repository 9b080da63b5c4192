/*
 * Paints the information dialogs' pictures with QPainter into a new image on every call: a
 * background tile, a certificate, and a distributor logo. It also loads the program icon from
 * resources compiled into the library. A logo is found by scanning a fixed table for the code,
 * with the first row as the fallback. drawLogo then draws a framed card with that row's two
 * colours, its wordmark and tagline, and passes the left square to drawEmblem, which picks one of
 * four shapes. Nothing is cached.
 */
#include "dialogs/Artwork.h"
#include "dialogs/DialogSupport.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <array>
#include <cmath>

// The program icon comes from the station's icon file, compiled into this library.
static void initDialogResources()
{
    // programIcon calls this before each load so that the ":/dialogs/" path resolves.
    Q_INIT_RESOURCE(dialogs);
}

namespace qm::dialogs {
namespace {

QColor rgb(unsigned value)
{
    // Splits 0xRRGGBB into bytes: 0x1F4E79 gives red 31, green 78, blue 121; bits above the low 24
    // are ignored.
    return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// The first row has the empty code and is what logoRowFor returns for any code it does not find;
// other codes match only exactly.
constexpr std::array<LogoRow, 5> kLogos{{
    {"", "Tessolux", "touch panel test solutions", 0x1F4E79, 0x4FA3E0, LogoRow::Emblem::Panel},
    {"TESSOLUXA", "Tessoluxa", "touch panel tester", 0x14532D, 0x44B37A, LogoRow::Emblem::Panel},
    {"KAVRIN", "KAVRIN", "panel test station", 0x7A1F1F, 0xE0784F, LogoRow::Emblem::Diamond},
    {"ORVANDE", "Orvande", "capacitive testers", 0x3B2A6B, 0x9C7BE0, LogoRow::Emblem::Rings},
    {"MIRELTA", "Mirelta", "touch quality", 0x0E5A63, 0x3FC1C9, LogoRow::Emblem::Wave},
}};

void drawEmblem(QPainter& p, const LogoRow& row, const QRectF& box)
{
    const QColor primary = rgb(row.primary);
    const QColor secondary = rgb(row.secondary);
    // Outlines are cleared first; each shape sets its own brush or pen.
    p.setPen(Qt::NoPen);
    switch (row.emblem) {
    case LogoRow::Emblem::Panel: {
        // A panel face with channel bars, one of them standing out.
        p.setBrush(primary);
        p.drawRoundedRect(box, 8, 8);
        // The width is split into nine units; bars start at units 1, 2.5, 4, 5.5 and 7, each one
        // unit wide. In the 60 px box the last bar ends about 6.7 px before the right edge.
        const double w = box.width() / 9;
        const double heights[] = {0.45, 0.6, 0.8, 0.5, 0.65};
        for (int i = 0; i < 5; ++i) {
            // Heights are fractions of the box height less 8 px top and bottom margins; with a 60
            // px box the tallest bar, index 2, is 44 × 0.8 = 35.2 px.
            const double h = (box.height() - 16) * heights[i];
            p.setBrush(i == 2 ? QColor(255, 255, 255) : secondary);
            p.drawRect(QRectF(box.left() + w * (1 + 1.5 * i), box.bottom() - 8 - h, w, h));
        }
        break;
    }
    case LogoRow::Emblem::Diamond: {
        QPainterPath path;
        const QPointF c = box.center();
        // Half the height as radius makes the diamond touch all four sides of the square box.
        const double r = box.height() / 2;
        path.moveTo(c.x(), c.y() - r);
        path.lineTo(c.x() + r, c.y());
        path.lineTo(c.x(), c.y() + r);
        path.lineTo(c.x() - r, c.y());
        path.closeSubpath();
        p.setBrush(primary);
        p.drawPath(path);
        p.setBrush(secondary);
        p.drawEllipse(c, r * 0.35, r * 0.35);  // a core in the second colour
        break;
    }
    case LogoRow::Emblem::Rings: {
        const QPointF c = box.center();
        const double r = box.height() / 2;
        p.setBrush(Qt::NoBrush);
        // Ring width scales with the box: r = 30 gives 6.6 px.
        p.setPen(QPen(primary, r * 0.22));
        p.drawEllipse(c, r * 0.8, r * 0.8);
        p.setPen(QPen(secondary, r * 0.22));
        p.drawEllipse(c, r * 0.4, r * 0.4);
        break;
    }
    case LogoRow::Emblem::Wave: {
        p.setBrush(primary);
        p.drawEllipse(box);
        QPainterPath wave;
        wave.moveTo(box.left() + 6, box.center().y());
        // 41 points span one full sine period across the box less 6 px on each side, swinging 0.18
        // of the height (10.8 px for 60 px).
        for (int x = 0; x <= 40; ++x) {
            const double t = x / 40.0;
            wave.lineTo(box.left() + 6 + t * (box.width() - 12),
                        box.center().y() + std::sin(t * 2 * M_PI) * box.height() * 0.18);
        }
        // The wave is an open path, so the brush is cleared to stroke it without a fill.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(secondary, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(wave);
        break;
    }
    }
}

QImage drawLogo(const LogoRow& row)
{
    QImage image(260, 90, QImage::Format_ARGB32_Premultiplied);
    // Cleared to transparent first so the corners outside the rounded card stay see-through.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 0, image.height());
    back.setColorAt(0, QColor(255, 255, 255));
    back.setColorAt(1, QColor(232, 238, 244));
    p.setPen(QPen(rgb(row.primary), 2));
    p.setBrush(back);
    // Inset by 1 px so the 2 px frame pen stays inside the 260 × 90 image.
    p.drawRoundedRect(QRectF(1, 1, image.width() - 2, image.height() - 2), 10, 10);

    // A 60 px emblem square on the left; the text starts at x = 88, to its right.
    drawEmblem(p, row, QRectF(14, 15, 60, 60));

    QFont name(QStringLiteral("Liberation Sans"));
    name.setPixelSize(30);
    name.setBold(true);
    p.setFont(name);
    p.setPen(rgb(row.primary));
    p.drawText(QRectF(88, 12, 165, 40), Qt::AlignLeft | Qt::AlignVCenter, qs(row.wordmark));
    QFont tag(QStringLiteral("Liberation Sans"));
    tag.setPixelSize(13);
    p.setFont(tag);
    // The tagline uses the secondary colour darkened by a factor of 1.3.
    p.setPen(rgb(row.secondary).darker(130));
    p.drawText(QRectF(89, 52, 165, 24), Qt::AlignLeft | Qt::AlignVCenter, qs(row.tagline));
    return image;
}

}  // namespace

std::span<const LogoRow> logoTable()
{
    return kLogos;
}

const LogoRow& logoRowFor(std::string_view code)
{
    for (const LogoRow& row : kLogos)
        if (row.code == code)
            return row;
    return kLogos.front();
}

QImage distributorLogo(std::string_view code)
{
    return drawLogo(logoRowFor(code));
}

QImage backgroundTile()
{
    // A quiet blue-grey weave that keeps the fields readable.
    QImage tile(48, 48, QImage::Format_RGB32);
    tile.fill(QColor(236, 241, 246));
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(222, 230, 238), 1));
    // Diagonals in both directions every 12 px, starting 48 px off the tile so lines that cross
    // its edges are drawn too. Because 48 is a multiple of 12, the lines of neighbouring tiles
    // meet.
    for (int i = -48; i < 48; i += 12) {
        p.drawLine(i, 0, i + 48, 48);
        p.drawLine(i + 48, 0, i, 48);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(214, 224, 234));
    p.drawEllipse(QPointF(24, 24), 1.5, 1.5);
    return tile;
}

QImage certificateImage()
{
    QImage image(640, 452, QImage::Format_RGB32);
    image.fill(QColor(252, 248, 236));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Frame: a broad gold band between two thin red lines.
    const QColor red(158, 28, 32);
    const QColor gold(201, 160, 72);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(red, 2));
    // Three nested frames 10 px apart: thin red, an 8 px gold band, then thin red.
    p.drawRect(QRectF(10, 10, 620, 432));
    p.setPen(QPen(gold, 8));
    p.drawRect(QRectF(20, 20, 600, 412));
    p.setPen(QPen(red, 1));
    p.drawRect(QRectF(30, 30, 580, 392));

    QFont title(QStringLiteral("WenQuanYi Micro Hei"));
    title.setPixelSize(30);
    title.setBold(true);
    p.setFont(title);
    p.setPen(red);
    p.drawText(QRectF(30, 48, 580, 44), Qt::AlignCenter, QStringLiteral("计算机软件著作权登记证书"));
    QFont sub(QStringLiteral("Liberation Serif"));
    sub.setPixelSize(15);
    sub.setItalic(true);
    p.setFont(sub);
    p.setPen(QColor(90, 70, 40));
    p.drawText(QRectF(30, 92, 580, 22), Qt::AlignCenter,
               QStringLiteral("Certificate of Computer Software Copyright Registration"));

    // The registered facts (the picture's own text, as on the paper certificate).
    QFont body(QStringLiteral("WenQuanYi Micro Hei"));
    body.setPixelSize(17);
    p.setFont(body);
    p.setPen(QColor(40, 40, 40));
    const char* const lines[] = {
        "软件名称：QuillometricsMaxi 电容触摸屏测试软件",
        "版 本 号：V1.0",
        "著作权人：Tessolux",
        "开发完成日期：2013年02月12日",
        "权利取得方式：原始取得",
        "权利范围：全部权利",
        "登 记 号：2014SR000151",
    };
    // Seven lines spaced 32 px apart, from y = 136 to 328; the last line ends at 356.
    double y = 136;
    for (const char* line : lines) {
        p.drawText(QRectF(70, y, 420, 28), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(line));
        y += 32;
    }

    // The seal: a red ring with a star, over the issuing line.
    const QPointF seal(515, 355);
    // Alpha 210 lets text under the seal show through.
    p.setPen(QPen(QColor(200, 30, 36, 210), 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(seal, 52, 52);
    QPainterPath star;
    // Ten vertices, 36° apart and alternating between radius 20 and 8, starting straight up so the
    // star stands on a point.
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? 20 : 8;
        const double a = -M_PI / 2 + i * M_PI / 5;
        const QPointF pt(seal.x() + r * std::cos(a), seal.y() + r * std::sin(a));
        i == 0 ? star.moveTo(pt) : star.lineTo(pt);
    }
    star.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 36, 210));
    p.drawPath(star);
    QFont small(QStringLiteral("WenQuanYi Micro Hei"));
    small.setPixelSize(10);
    p.setFont(small);
    p.setPen(QColor(200, 30, 36));
    // The label sits just below the star, whose points reach 20 px from the centre.
    p.drawText(QRectF(seal.x() - 38, seal.y() + 22, 76, 14), Qt::AlignCenter, QStringLiteral("软件登记专用章"));
    return image;
}

QPixmap programIcon()
{
    initDialogResources();
    // Loading from the resource path; if the file is missing, the pixmap comes back null.
    return QPixmap(QStringLiteral(":/dialogs/program-icon.png"));
}

}  // namespace qm::dialogs
