#ifndef AGENT_REPORT_MARGIN_SCALE_H_
#define AGENT_REPORT_MARGIN_SCALE_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "compile_time_text.h"

// The colours of the margin scale, one per level, and of a failure: the terminal pictures and
// the page paint with these alone, so that a margin looks the same wherever it is shown.

/// A colour in both forms a terminal takes, with the text that reads best on each.
struct ScaleColour {
  std::uint8_t red, green, blue;  ///< 24-bit colour
  std::uint8_t xterm;             ///< the 256-colour palette's index, 16 to 255
  bool white_on_rgb;              ///< white text reads best on the 24-bit colour, else black
  bool white_on_xterm;            ///< white text reads best on the palette's colour, else black
};

/// The levels of the margin scale: 0 (-6 dB) to 15 (+39 dB).
inline constexpr std::size_t kMarginLevels = 16;

// Viridis (perceptually even, readable with any common colour blindness, and in grey), 16
// stops taken evenly from its 256-entry table (entry 17 × level), level 0 (-6 dB, the alarming
// end) dark purple to level 15 (+39 dB) yellow. The xterm index is the 6x6x6 cube's or the grey
// ramp's (16-255) nearest colour in CIELAB (CIE76); the cube is coarse, so neighbours 0/1, 2/3
// and 7/8 share one, and the number in the cell tells them apart. Text is black or white,
// whichever has the higher WCAG contrast ratio with the background.
/// Each margin level's colour, the alarming low end first.
inline constexpr std::array<ScaleColour, kMarginLevels> kMarginColours = {{
    {0x44, 0x01, 0x54, 53, true, true},
    {0x48, 0x1a, 0x6c, 53, true, true},
    {0x47, 0x2f, 0x7d, 61, true, true},
    {0x41, 0x44, 0x87, 61, true, true},
    {0x39, 0x56, 0x8c, 60, true, true},
    {0x31, 0x68, 0x8e, 24, true, true},
    {0x2a, 0x78, 0x8e, 31, true, false},
    {0x23, 0x88, 0x8e, 30, false, false},
    {0x1f, 0x98, 0x8b, 30, false, false},
    {0x22, 0xa8, 0x84, 36, false, false},
    {0x35, 0xb7, 0x79, 35, false, false},
    {0x54, 0xc5, 0x68, 78, false, false},
    {0x7a, 0xd1, 0x51, 113, false, false},
    {0xa5, 0xdb, 0x36, 148, false, false},
    {0xd2, 0xe2, 0x1b, 184, false, false},
    {0xfd, 0xe7, 0x25, 220, false, false},
}};

// Okabe and Ito's vermillion (#d55e00, xterm 166), apart from every viridis colour for any
// common colour blindness, under black text.
/// A failure's colour.
inline constexpr ScaleColour kFailureColour = {0xd5, 0x5e, 0x00, 166, false, false};

/// The 24-bit colour as a style sheet writes it, "#rrggbb".
constexpr CompileTimeText<7> css_colour(const ScaleColour& colour) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  CompileTimeText<7> text;
  text.append("#");
  for (const std::uint8_t part : {colour.red, colour.green, colour.blue}) {
    text.append({&kDigits[part >> 4], 1});
    text.append({&kDigits[part & 0xFu], 1});
  }
  return text;
}

#endif  // AGENT_REPORT_MARGIN_SCALE_H_
