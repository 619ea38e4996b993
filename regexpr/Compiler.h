// Engine-internal: constants shared by the compiler's source files.
#pragma once

#include <cstdint>

namespace regexpr {

// Piece flags that every parse routine reports about the item it parsed.
inline constexpr int32_t kHasWidth = 1;     // treated as unable to match the empty string
inline constexpr int32_t kSimple = 2;       // one node that a STAR/PLUS/BRACES node may repeat
inline constexpr int32_t kRepeatStart = 4;  // begins with a repetition (asks for the must-have hint)

// The units that end a literal run.
inline constexpr char16_t kMetaChars[] = u"^$.[()|?+*\\{";

// The Cyrillic alphabets in order, with U+0451 / U+0401 after the sixth
// letter, for the ranges that modifier r widens.
inline constexpr char16_t kCyrillicLower[] =
    u"\u0430\u0431\u0432\u0433\u0434\u0435\u0451\u0436\u0437\u0438\u0439\u043A\u043B\u043C\u043D\u043E"
    u"\u043F\u0440\u0441\u0442\u0443\u0444\u0445\u0446\u0447\u0448\u0449\u044A\u044B\u044C\u044D\u044E"
    u"\u044F";
inline constexpr char16_t kCyrillicUpper[] =
    u"\u0410\u0411\u0412\u0413\u0414\u0415\u0401\u0416\u0417\u0418\u0419\u041A\u041B\u041C\u041D\u041E"
    u"\u041F\u0420\u0421\u0422\u0423\u0424\u0425\u0426\u0427\u0428\u0429\u042A\u042B\u042C\u042D\u042E"
    u"\u042F";

}  // namespace regexpr
