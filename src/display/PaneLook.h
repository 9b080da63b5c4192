#pragma once
// How one pane of the status bar looks: its text, colours and alignment. The status bar
// draws it; the code that owns the pane fills it in.
#include <cstdint>
#include <string>

namespace qm {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct StatusPaneLook {
    std::string text;  // UTF-8
    Rgb textColor;
    Rgb background;
    bool hatched = false;      // hatched background instead of a solid one
    bool alignRight = false;
    // The system button-face colour instead of `background` (solid).
    bool systemBackground = false;
    // Only the text and the alignment change; text colour and background stay as they are.
    bool keepColors = false;
    friend bool operator==(const StatusPaneLook&, const StatusPaneLook&) = default;
};

}  // namespace qm
