// Files and folders named by bytes that need not be valid UTF-8, for the
// tests of file names in the locale's character set.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

namespace testsupport {

// "联系人.txt" in GBK, as names unpacked from a Windows archive come.
inline const QByteArray kGbkName("\xC1\xAA\xCF\xB5\xC8\xCB.txt");
// "资料" in GBK, a folder name.
inline const QByteArray kGbkFolder("\xD7\xCA\xC1\xCF");

// `AFolder` (a path Qt can name) joined with a name in bytes.
inline QByteArray PathIn(const QString& AFolder, const QByteArray& AName) {
  return QFile::encodeName(AFolder) + '/' + AName;
}

// Writes `ABytes` to the file `APath`, named by its exact bytes.
inline void WriteFileAt(const QByteArray& APath, const QByteArray& ABytes) {
  const int fd = ::open(APath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  QVERIFY2(fd >= 0, APath.constData());
  const ssize_t written = ::write(fd, ABytes.constData(), static_cast<size_t>(ABytes.size()));
  ::close(fd);
  QCOMPARE(written, static_cast<ssize_t>(ABytes.size()));
}

inline void MakeFolderAt(const QByteArray& APath) {
  QVERIFY2(::mkdir(APath.constData(), 0755) == 0, APath.constData());
}

// Removes files and empty folders named by bytes, which QTemporaryDir
// cannot name, before it removes the rest.
inline void RemoveAt(std::initializer_list<QByteArray> APaths) {
  for (const QByteArray& path : APaths) {
    if (::unlink(path.constData()) != 0) ::rmdir(path.constData());
  }
}

}  // namespace testsupport
