// The modifiers of an expression as this engine reads a modifier string,
// for the peers that take them as options or flags.
#pragma once

#include <string>

namespace regexpr::testing {

// The modifiers i, m, s and g of a modifier string, from this engine's
// defaults (i and m off, s and g on).
struct ModifierFlags {
  bool i = false, m = false, s = true, g = true;

  static ModifierFlags Parse(const std::string& modifiers) {
    ModifierFlags f;
    bool on = true;
    for (char c : modifiers) {
      switch (c) {
        case '-':
          on = false;
          break;
        case 'i':
          f.i = on;
          break;
        case 'm':
          f.m = on;
          break;
        case 's':
          f.s = on;
          break;
        case 'g':
          f.g = on;
          break;
        default:
          break;
      }
    }
    return f;
  }
  // A modifier string that sets all four: the ones on, then "-" and the
  // ones off.
  std::string Str() const {
    std::string on, off;
    (i ? on : off) += 'i';
    (m ? on : off) += 'm';
    (s ? on : off) += 's';
    (g ? on : off) += 'g';
    return off.empty() ? on : on + "-" + off;
  }
};

}  // namespace regexpr::testing
