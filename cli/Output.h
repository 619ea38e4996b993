// How file names and addresses are written in each output format.
#pragma once

#include <string>
#include <string_view>

namespace emailextract {

// A CSV field: as it is, or in double quotes (with quotes doubled) when it
// holds a comma, a double quote, CR or LF. Bytes pass unchanged, so a file
// name that is not UTF-8 keeps its bytes.
void AppendCsvField(std::string& out, std::string_view field);

// A JSON string with its quotes. Valid UTF-8 passes unchanged; quote,
// backslash and control characters are escaped; every byte that is not part
// of a valid UTF-8 sequence becomes "\udcXX" (XX its value: a lone low
// surrogate, the convention Python reads back with os.fsencode), so any
// file name is written as valid JSON and its bytes can be recovered.
void AppendJsonString(std::string& out, std::string_view bytes);

}  // namespace emailextract
