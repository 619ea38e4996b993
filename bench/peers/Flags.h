// The modifiers a peer takes as options or flags.
#pragma once

namespace peers {

struct Flags {
  bool caseless = false;
  bool multiline = false;
  bool dotAll = false;
};

}  // namespace peers
