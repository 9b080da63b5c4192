#pragma once
// The pictures of the information dialogs, drawn here with QPainter when first asked
// for (no image file from anywhere else): the tiled background, the certificate, the
// distributors' logos, and the program icon (the station's own icon file).
#include <QImage>
#include <QPixmap>

#include <span>
#include <string_view>

namespace qm::dialogs {

QImage backgroundTile();     // tiled behind the information and certificate dialogs
QImage certificateImage();   // the software copyright certificate
QPixmap programIcon();

// One row of the logo table: a distributor code (upper case; "" for no code) and how
// its logo looks.
struct LogoRow {
    std::string_view code;
    std::string_view wordmark;
    std::string_view tagline;
    unsigned primary;    // 0xRRGGBB
    unsigned secondary;  // 0xRRGGBB
    enum class Emblem { Panel, Rings, Diamond, Wave } emblem;
};
std::span<const LogoRow> logoTable();
// The row for `code` (already upper-cased); a code without a row gets the "" row.
const LogoRow& logoRowFor(std::string_view code);
QImage distributorLogo(std::string_view code);

}  // namespace qm::dialogs
