/*
 * Makes temporary files that live only through their open descriptor, so closing the stream frees
 * the data.
 */
#include "TempFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace emailextract {

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  // Never empty, so OpenTempFile can call back() on it.
  return dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
}

std::string TempFileError(int error_number) {
  return "temporary folder " + TempFolder() + ": " + std::strerror(error_number);
}

std::FILE* OpenTempFile(std::string& error) {
  std::string path = TempFolder();
  if (path.back() != '/') path += '/';
  path += "emailextract.XXXXXX";
  // mkostemp writes the chosen name over the X's in path, and unlink needs that name.
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    error = TempFileError(errno);
    return nullptr;
  }
  ::unlink(path.c_str());
  std::FILE* file = ::fdopen(fd, "w+b");
  if (file == nullptr) {
    // Read before close, which may change errno.
    error = TempFileError(errno);
    ::close(fd);
  }
  return file;
}

}  // namespace emailextract
