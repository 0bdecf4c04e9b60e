#ifndef AGENT_REPORT_TESTS_COLOUR_SCIENCE_H_
#define AGENT_REPORT_TESTS_COLOUR_SCIENCE_H_

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// How colours look, from the standard formulas: the xterm-256 palette, sRGB's relative
// luminance, CIELAB lightness, and the WCAG contrast ratio; and the colours that terminal
// escapes set. The tests judge the tool's colours by these, not by a copy of its tables.

struct Rgb {
  int red, green, blue;
  bool operator==(const Rgb&) const = default;
};

/// Palette colour `index` from 16 up: the 6x6x6 cube (0, 95, 135, ..., 255 a channel), then 24 greys.
inline Rgb xterm_rgb(int index) {
  if (index >= 232) {
    const int grey = 8 + 10 * (index - 232);
    return {grey, grey, grey};
  }
  const auto level = [](int step) { return step == 0 ? 0 : 55 + 40 * step; };
  const int cube = index - 16;
  return {level(cube / 36), level(cube / 6 % 6), level(cube % 6)};
}

/// An sRGB channel (0 to 255) as linear light (0 to 1).
inline double linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

/// The relative luminance Y (0 to 1) of an sRGB colour.
inline double luminance(const Rgb& colour) {
  return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

/// A colour in CIELAB, D65 white: lightness L* (0 to 100) and the opponent axes a*, b*.
struct Lab {
  double l, a, b;
};

inline Lab cielab(const Rgb& colour) {
  const double r = linear(colour.red), g = linear(colour.green), b = linear(colour.blue);
  // sRGB to XYZ, each relative to the white's.
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = luminance(colour);
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  const auto f = [](double t) {
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
  };
  return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

/// CIELAB L* of an sRGB colour.
inline double lightness(const Rgb& colour) {
  return cielab(colour).l;
}

/// CIELAB chroma C*ab of an sRGB colour: how far it is from the grey of its lightness.
inline double chroma(const Rgb& colour) {
  const Lab lab = cielab(colour);
  return std::hypot(lab.a, lab.b);
}

/// How different two colours look: CIE76 ΔE*ab, about 2.3 for a difference just seen.
inline double difference(const Rgb& p, const Rgb& q) {
  const Lab a = cielab(p), b = cielab(q);
  return std::hypot(a.l - b.l, a.a - b.a, a.b - b.b);
}

/// The WCAG contrast ratio of two colours, 1 to 21.
inline double contrast(const Rgb& a, const Rgb& b) {
  const double ya = luminance(a) + 0.05;
  const double yb = luminance(b) + 0.05;
  return ya > yb ? ya / yb : yb / ya;
}

inline constexpr Rgb kBlack = {0, 0, 0};
inline constexpr Rgb kWhite = {255, 255, 255};

/// The text and background colours an SGR escape sets, `38;5;N`/`48;5;N` or `38;2;R;G;B`/
/// `48;2;R;G;B`; `set` says which it set.
struct Painted {
  Rgb text{}, background{};
  bool set_text = false, set_background = false;
};

/// Each colour escape of `text` in order, "\x1b[...m" with parameters 38 or 48.
inline std::vector<Painted> colour_escapes(const std::string& text) {
  std::vector<Painted> found;
  for (std::size_t at = text.find("\x1b["); at != std::string::npos; at = text.find("\x1b[", at + 1)) {
    const std::size_t end = text.find('m', at);
    std::vector<int> numbers;
    std::string number;
    for (const char c : text.substr(at + 2, end - at - 2) + ";") {
      if (c == ';') {
        numbers.push_back(std::stoi(number));
        number.clear();
      } else {
        number += c;
      }
    }
    Painted painted;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      if (numbers[i] != 38 && numbers[i] != 48) continue;
      Rgb colour;
      if (numbers[i + 1] == 5) {
        colour = xterm_rgb(numbers[i + 2]);
      } else {
        colour = {numbers[i + 2], numbers[i + 3], numbers[i + 4]};
      }
      (numbers[i] == 38 ? painted.text : painted.background) = colour;
      (numbers[i] == 38 ? painted.set_text : painted.set_background) = true;
      i += numbers[i + 1] == 5 ? 2 : 4;
    }
    if (painted.set_text || painted.set_background) found.push_back(painted);
  }
  return found;
}

#endif  // AGENT_REPORT_TESTS_COLOUR_SCIENCE_H_
