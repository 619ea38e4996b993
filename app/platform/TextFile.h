// Reading and writing the text panes' files.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include "CodePage.h"

namespace platform {

// The system calls behind ReadTextFile and WriteTextFile. Tests replace them
// to make a file fail where the machine cannot make it fail for real (no
// mounts allowed, running as root); replace them only while no job runs.
struct TFileCalls {
  int (*Open)(const char* APath, int AFlags, mode_t AMode);
  ssize_t (*Read)(int AFd, void* ABuffer, size_t ACount);
  ssize_t (*Write)(int AFd, const void* ABuffer, size_t ACount);
};
// The system's own calls.
TFileCalls SystemFileCalls();
// Installs `ACalls` and returns the ones they replace.
TFileCalls SetFileCalls(const TFileCalls& ACalls);

// Decodes a file's bytes by their byte-order mark: FF FE UTF-16
// little-endian, FE FF UTF-16 big-endian, EF BB BF UTF-8; anything else,
// an empty file included, with `AAnsi`. The mark is not part of the text.
// An odd byte at the end of UTF-16 text becomes U+FFFD.
QString DecodeText(QByteArrayView ABytes, const TCodePage& AAnsi);

// Makes every CR LF, lone CR and lone LF a CR LF. A text that needs no
// change is returned as it is, without a copy.
QString NormalizeLineBreaks(QString AText);

// The text up to its first U+0000.
QStringView CutAtNul(QStringView AText);

// Reads a whole file (a relative name is taken in the current directory),
// decodes it and normalises its line breaks. Throws EFOpenError when the
// file cannot be opened and EReadError when it cannot be read. Only normal
// files are read: a folder, a named pipe or a device in a listed file's
// place gives EReadError at once instead of an error, a wait for a writer
// or an endless read.
QString ReadTextFile(const QString& AFileName, const TCodePage& AAnsi);
// The same for a file named by its exact bytes, such as a file list entry's
// name that is not valid in any character set.
QString ReadTextFile(const QByteArray& AFileName, const TCodePage& AAnsi);

// A file name as shown (FileNameText) is opened by the bytes it stands for.
// Writes `AText` to a file encoded with `AAnsi`, without a byte-order mark,
// replacing any file there. Throws EFCreateError when the file cannot be
// created or opened for writing, EWriteError when not all of it is written.
void WriteTextFile(const QString& AFileName, QStringView AText, const TCodePage& AAnsi);

}  // namespace platform
