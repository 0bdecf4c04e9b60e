/*
 * Checks the margin colour table against colour arithmetic: the stored flags for white or black
 * text must agree with contrasts computed afresh, once from the RGB bytes and once from the xterm
 * palette index.
 */
#include "margin_scale.h"

#include <gtest/gtest.h>

#include <string>

#include "colour_science.h"

namespace {

Rgb rgb_of(const ScaleColour& colour) {
  return {colour.red, colour.green, colour.blue};
}

TEST(MarginScale, StyleSheetColours) {
  // Two lower-case hex digits per channel, leading zero kept: 0x0a, 0xb1, 0x9f gives "#0ab19f".
  const struct {
    ScaleColour colour;
    std::string css;
  } cases[] = {
      {{0x00, 0x00, 0x00, 16, true, true}, "#000000"},
      {{0xff, 0xff, 0xff, 231, false, false}, "#ffffff"},
      {{0x0a, 0xb1, 0x9f, 37, false, false}, "#0ab19f"},
  };
  for (const auto& c : cases) EXPECT_EQ(css_colour(c.colour).view(), c.css);
}

// In either form, each colour's text is the black or white that contrasts more with it; a
// failure looks like no level in either form.
TEST(MarginScale, TextReadsBestAndFailureStandsApart) {
  for (const ScaleColour& colour : kMarginColours) {
    const Rgb rgb = rgb_of(colour);
    const Rgb xterm = xterm_rgb(colour.xterm);
    // Terminals let users redefine colours 0 to 15, so a computed contrast is dependable only from
    // 16 up.
    ASSERT_GE(colour.xterm, 16) << css_colour(colour).view();
    // The comparison is strict, so a tie expects false, meaning black text.
    EXPECT_EQ(colour.white_on_rgb, contrast(rgb, kWhite) > contrast(rgb, kBlack))
        << css_colour(colour).view();
    EXPECT_EQ(colour.white_on_xterm, contrast(xterm, kWhite) > contrast(xterm, kBlack)) << int{colour.xterm};
    // Must exceed 40.0, not just reach it.
    EXPECT_GT(difference(rgb, rgb_of(kFailureColour)), 40.0) << css_colour(colour).view();
    EXPECT_GT(difference(xterm, xterm_rgb(kFailureColour.xterm)), 40.0) << int{colour.xterm};
  }
  EXPECT_EQ(kFailureColour.white_on_rgb,
            contrast(rgb_of(kFailureColour), kWhite) > contrast(rgb_of(kFailureColour), kBlack));
  EXPECT_EQ(kFailureColour.white_on_xterm, contrast(xterm_rgb(kFailureColour.xterm), kWhite) >
                                               contrast(xterm_rgb(kFailureColour.xterm), kBlack));
}

}  // namespace
