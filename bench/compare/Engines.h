// The ways of finding the addresses that the comparison measures: our
// engine driven exactly as the tool drives it, the in-process peers (PCRE2,
// RE2, std::regex) and the physical limits (reading, decoding, looking for
// "@").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace emailbench {

// The tool's expression (EmailPattern, ExtractEmails.h) for the peers,
// with the local-part pieces joined by "+" in front that the tool adds to
// a match (AddressStart): "\d" spelled as the ASCII digits and the hyphen placed where every
// syntax (POSIX ERE included) reads it literally, so that one text serves
// PCRE2, RE2, std::regex, rg and grep.
extern const char kPeerPattern[];

// What the scanners work on; which members are filled depends on the
// scanner's Input.
struct Texts {
  std::vector<std::string> paths;
  std::vector<uint64_t> sizes;       // bytes of each file
  std::vector<std::u16string> wide;  // decoded as the tool decodes
  std::vector<std::string> narrow;   // the same text in UTF-8
};

enum class Input { kPaths, kWide, kNarrow };

class Scanner {
 public:
  virtual ~Scanner() = default;
  // A pass over `n` texts is Begin(n), then ScanText for each i. ScanText
  // throws std::runtime_error when the engine reports an error (a match or
  // stack limit, say).
  virtual void Begin(size_t n) = 0;
  virtual void ScanText(const Texts& texts, size_t i) = 0;
  // True when the scanner finds matches (the limits only count).
  virtual bool HasMatches() const { return true; }
  // The last pass's result text for text i in UTF-8: every match followed
  // by CR LF.
  virtual std::string ResultUtf8(size_t i) const = 0;
  // The number of matches (or, for a limit, of the things it counts).
  virtual uint64_t Count() const = 0;
};

struct EngineInfo {
  const char* id;
  const char* label;
  Input input;
  bool limit;  // a physical limit, not a way to extract addresses
};

const std::vector<EngineInfo>& Engines();
const EngineInfo* FindEngine(std::string_view id);
std::unique_ptr<Scanner> MakeScanner(std::string_view id);

}  // namespace emailbench
