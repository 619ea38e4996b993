// Reading and writing the text panes' files.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <functional>

#include "CodePage.h"
#include "Errors.h"
#include "ReadText.h"
#include "pane/PaneText.h"

namespace platform {

// The system calls behind ReadPaneText and WriteTextFile. Tests replace them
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

// A file too large for a pane to hold on this machine.
class ETooLarge : public Exception {
 public:
  explicit ETooLarge(const QString& AFileName);
};

// The largest file, in bytes, that ReadPaneText reads: an eighth of the
// memory this process may use (the machine's physical memory, or the
// control group's limit when that is lower). A pane holds a text in 16-bit
// units and the results beside it, so reading takes about three times a
// file's size at most; an eighth leaves room for the panes' other texts
// and for a second job.
qint64 MaxFileBytes();
// Sets the limit (tests); 0 goes back to the machine's.
void SetMaxFileBytes(qint64 ABytes);

// What identifies a file's state: a file read ahead of its step is still
// the one the step would read while its stamp is unchanged.
using TFileStamp = extract::FileStamp;
// The stamp of the file of that name now; Size -1 when it cannot be had.
TFileStamp StampOf(const QString& AFileName);

// Reads a whole file (a relative name is taken in the current directory)
// straight into the form a pane holds (decoded by its byte-order mark, else
// with `AAnsi`; cut at the first U+0000, every line break CR LF, the line
// index built), piece by piece so that the file's bytes are never held
// whole. Throws EFOpenError when the file cannot be opened and EReadError
// when it cannot be read. Only normal files are read: a folder, a named
// pipe or a device in a listed file's place gives EReadError at once
// instead of a wait for a writer or an endless read. Throws ETooLarge, before reading, when the file is
// larger than MaxFileBytes() (or grows past it while it is read). `AStamp`
// receives the stamp of the file that was read. `AOnGrown`, when given, sees
// the text built so far after every piece (a view valid during the call),
// so that work on the text can start before the whole file is read.
TPaneText ReadPaneText(const QString& AFileName, const TCodePage& AAnsi, TFileStamp* AStamp = nullptr,
                       const std::function<void(QStringView)>& AOnGrown = {});

// A file name as shown (FileNameText) is opened by the bytes it stands for.
// Writes `AText` to a file encoded with `AAnsi`, without a byte-order mark,
// replacing any file there. Throws EFCreateError when the file cannot be
// created or opened for writing, EWriteError when not all of it is written.
void WriteTextFile(const QString& AFileName, QStringView AText, const TCodePage& AAnsi);

}  // namespace platform
