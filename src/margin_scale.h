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

// Deep red at the alarming end (-6 dB), through orange and amber, to pale yellow at +39 dB:
// lightness (CIELAB L*) rises with the margin, level by level, so the order reads at a glance,
// in grey, and to every common colour blindness (protan and deutan eyes see olive to yellow,
// tritan ones red to pale pink, always darker to lighter), and a fall in margin always looks
// like one. The low end is no dark colour: at L* 45 and high chroma it stands apart from a black
// terminal (3.9:1 by WCAG contrast) and from a white one (5.4:1) alike.
// The 24-bit colours: L* evenly from 45 to 95 (3.3 a level), hue from 35° to 100° (CIELAB
// LCh), chroma 92% of the most sRGB holds there. The xterm indices: warm colours of the 6x6x6
// cube with L* rising level by level (44.9 to 99.1), red 160 and 196, the oranges and ambers
// 166 to 215 in their darker and brighter forms in turn, then the yellows 220 to 230; each
// level has a colour of its own, none darker than a lower one's. Text is black or white,
// whichever has the higher WCAG contrast ratio with the background (4.5:1 at least).
/// Each margin level's colour, the alarming low end first.
inline constexpr std::array<ScaleColour, kMarginLevels> kMarginColours = {{
    {0xd0, 0x1f, 0x22, 160, true, true},
    {0xe0, 0x22, 0x13, 196, true, false},
    {0xe3, 0x3e, 0x12, 166, false, false},
    {0xe5, 0x53, 0x14, 202, false, false},
    {0xe8, 0x64, 0x17, 172, false, false},
    {0xec, 0x73, 0x1a, 208, false, false},
    {0xef, 0x80, 0x1c, 178, false, false},
    {0xf3, 0x8e, 0x1f, 214, false, false},
    {0xf6, 0x9b, 0x21, 215, false, false},
    {0xfa, 0xa8, 0x24, 220, false, false},
    {0xfc, 0xb5, 0x2c, 221, false, false},
    {0xfd, 0xc2, 0x3e, 222, false, false},
    {0xfd, 0xcf, 0x50, 227, false, false},
    {0xfe, 0xdb, 0x66, 228, false, false},
    {0xfe, 0xe7, 0x81, 229, false, false},
    {0xfe, 0xf2, 0xa8, 230, false, false},
}};

// Violet (#875fd7, xterm 98 exactly), a hue the scale never takes, to normal eyes nor to any
// common colour blindness (protan and deutan eyes see it blue, tritan ones grey, beside the
// scale's yellows and reds), and as clear on a black terminal as on a white one (4.6:1 and
// 4.5:1), under black text. A failure is also an X, so no colour is needed to see it.
/// A failure's colour.
inline constexpr ScaleColour kFailureColour = {0x87, 0x5f, 0xd7, 98, false, false};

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
