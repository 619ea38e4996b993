// Temporary files of a run (addresses that wait for the writer, sorted runs
// of --sort and --unique): made in $TMPDIR, else /tmp, and unlinked at once,
// so that nothing is left behind however the run ends.
#pragma once

#include <cstdio>
#include <string>

namespace emailextract {

// The folder temporary files go to.
std::string TempFolder();

// A new temporary file open for reading and writing, or nullptr with the
// reason in `error` ("temporary folder DIR: reason").
std::FILE* OpenTempFile(std::string& error);

// The message for a temporary file that could not be written or read back.
std::string TempFileError(int error_number);

}  // namespace emailextract
