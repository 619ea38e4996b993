// The tool's logic that needs no window: decoding and encoding text files,
// the code-page class, listing folders, drives and the error box's text.
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>

#include "NameSupport.h"
#include "ReferenceText.h"
#include "TestSupport.h"
#include "pane/PaneText.h"
#include "platform/Application.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/TextFile.h"

using namespace platform;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

// Checks the platform and pane code with small inputs whose results are known, on real files in
// temporary folders. Qt Test runs the private slots in declared order; a slot ending in _data
// fills a table first, and its partner then runs once per row, fetching the columns by name. The
// slots share one process, so the file-name code page, the file calls, the size limit, the C
// locale, the environment and the current directory are state that one slot can leave behind for
// the next. Where a slot changes one of these it puts it back, by a scope guard or by a call made
// before the comparison, because a failed check returns from the slot at once.
class TestLogic : public QObject {
  Q_OBJECT

 private slots:
  void decodesByByteOrderMark_data();
  void decodesByByteOrderMark();
  void codePageReplacesEachBadByte_data();
  void codePageReplacesEachBadByte();
  void codePageWritesQuestionMarkForUnencodable_data();
  void codePageWritesQuestionMarkForUnencodable();
  void codePageRejectsUnknownCharset();
  void cLocaleCountsAsUtf8();
  void asciiRunsDecodeAsIconvDoes_data();
  void asciiRunsDecodeAsIconvDoes();
  void normalizesLineBreaks_data();
  void normalizesLineBreaks();
  void buildsPaneTextByBlocks();
  void readsFileAndFailsOnUnreadable();
  void readsPaneTextInPieces_data();
  void readsPaneTextInPieces();
  void refusesFileTooLargeToHold();
  void writesFileAndReportsErrors();
  void errorBoxTextAppendsFullStop_data();
  void errorBoxTextAppendsFullStop();
  void errorTexts();
  void listsFilesByMask();
  void listsSubfolders();
  void fileNameTexts_data();
  void fileNameTexts();
  void fileNamesRoundTrip();
  void typedFileNames();
  void listsNamesInAnyBytes();
  void sortsNonAsciiNames();
  void matchesMasks_data();
  void matchesMasks();
  void classifiesMounts_data();
  void classifiesMounts();
  void tellsWhenNoDisplay_data();
  void tellsWhenNoDisplay();
  void findsDriveAndLevels();
  void listsRealDrives();
};

// Writes UTF-16 units low byte first and adds no byte order mark, so a row that needs one puts it
// in front itself. U+4E2D comes out as 2D 4E; a character beyond U+FFFF goes out as its two
// surrogate units in turn.
static QByteArray Utf16Le(const QString& AText) {
  QByteArray out;
  for (QChar c : AText) {
    out.append(static_cast<char>(c.unicode() & 0xFF));
    out.append(static_cast<char>(c.unicode() >> 8));
  }
  return out;
}

// The same units high byte first: U+4E2D comes out as 4E 2D.
static QByteArray Utf16Be(const QString& AText) {
  QByteArray out;
  for (QChar c : AText) {
    out.append(static_cast<char>(c.unicode() >> 8));
    out.append(static_cast<char>(c.unicode() & 0xFF));
  }
  return out;
}

// The rows with a mark name CP1252 as the locale's set, which has no Chinese characters. The
// sample can therefore come out right only if the mark wins over that set.
void TestLogic::decodesByByteOrderMark_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QByteArray>("ansi");
  QTest::addColumn<QString>("text");

  const QString sample = QStringLiteral(u"Zoë 中文 a@b.com");
  QTest::newRow("UTF-16LE with BOM") << QByteArray("\xFF\xFE") + Utf16Le(sample) << QByteArray("CP1252")
                                     << sample;
  QTest::newRow("UTF-16BE with BOM") << QByteArray("\xFE\xFF") + Utf16Be(sample) << QByteArray("CP1252")
                                     << sample;
  QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + sample.toUtf8() << QByteArray("CP1252")
                                  << sample;
  // Without a mark the locale's set decides, even for UTF-8 bytes.
  QTest::newRow("UTF-8 without BOM via CP1252")
      << QByteArray("caf\xC3\xA9") << QByteArray("CP1252") << QStringLiteral(u"cafÃ©");
  QTest::newRow("GBK without BOM") << QByteArray("\xD6\xD0\xCE\xC4") << QByteArray("GBK")
                                   << QStringLiteral(u"中文");
  // ASCII in UTF-16LE without a mark: a NUL after every character.
  QTest::newRow("UTF-16LE without BOM")
      << Utf16Le(QStringLiteral("ab")) << QByteArray("CP1252") << QStringLiteral(u"a\0b\0").left(4);
  QTest::newRow("empty") << QByteArray() << QByteArray("CP1252") << QString();
  // The mark is not part of the text, so a file holding nothing else reads as empty.
  QTest::newRow("only a BOM") << QByteArray("\xFF\xFE") << QByteArray("CP1252") << QString();
  // The length is given because the bytes hold a NUL, and the literal is split so that the hex
  // escape does not take the "a" as another digit. After the mark, 61 00 is "a"; the lone 62 is
  // half a unit and becomes one U+FFFD.
  QTest::newRow("UTF-16LE odd last byte") << QByteArray(
                                                 "\xFF\xFE"
                                                 "a\0b",
                                                 5)
                                          << QByteArray("CP1252") << QStringLiteral(u"a\uFFFD");
  // Only the first bytes of a file can be a mark. Here FF FE follows an "x", so CP1252 reads them
  // as two letters.
  QTest::newRow("mark must be at the start")
      << QByteArray("x\xFF\xFE") << QByteArray("CP1252") << QStringLiteral(u"xÿþ");
}

void TestLogic::decodesByByteOrderMark() {
  QFETCH(QByteArray, bytes);
  QFETCH(QByteArray, ansi);
  QFETCH(QString, text);
  // Through the window's reader, which also cuts the text at its first
  // U+0000 and makes line breaks CR LF.
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  WriteBytes(dir.filePath("t.txt"), bytes);
  // The expected text goes through PaneText too, so both sides have the same line breaks and the
  // same cut. In the row without a mark, the four units a, NUL, b, NUL come down to "a" on both
  // sides.
  QCOMPARE(ReadPaneText(dir.filePath("t.txt"), TCodePage(ansi)).Text(), PaneText(text));
}

// The rule is one U+FFFD for a bad byte, not one for a broken sequence, and reading goes on at the
// next byte. The count of replacement characters thus tells how many bytes were lost.
void TestLogic::codePageReplacesEachBadByte_data() {
  QTest::addColumn<QByteArray>("charset");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("text");
  QTest::newRow("UTF-8 stray continuation")
      << QByteArray("UTF-8") << QByteArray("a\x80\x80z") << QStringLiteral(u"a\uFFFD\uFFFDz");
  // E4 announces three bytes but only B8 follows. Both bytes are bad, so two U+FFFD stand at the
  // end, not one.
  QTest::newRow("UTF-8 cut off at end")
      << QByteArray("UTF-8") << QByteArray("ab\xE4\xB8") << QStringLiteral(u"ab\uFFFD\uFFFD");
  // The bad byte must not swallow what follows it: the address after FF is read whole.
  QTest::newRow("UTF-8 bad lead, rest read")
      << QByteArray("UTF-8") << QByteArray("\xFFx@y.com") << QStringLiteral(u"\uFFFDx@y.com");
  QTest::newRow("CP1252 undefined byte")
      << QByteArray("CP1252") << QByteArray("a\x81z") << QStringLiteral(u"a\uFFFDz");
  QTest::newRow("CP1252 euro") << QByteArray("CP1252") << QByteArray("\x80") << QStringLiteral(u"€");
  // The 40000 one-byte letters push the two-byte character far behind the start of the output, so
  // a decoder that works through a fixed buffer has to refill it without losing or doubling
  // anything.
  QTest::newRow("long text crosses buffer chunks")
      << QByteArray("UTF-8") << QByteArray(40000, 'x') + "\xC3\xA9" << QString(40000, u'x') + u'é';
}

void TestLogic::codePageReplacesEachBadByte() {
  QFETCH(QByteArray, charset);
  QFETCH(QByteArray, bytes);
  QFETCH(QString, text);
  QCOMPARE(TCodePage(charset).Decode(bytes), text);
}

// Encoding puts one "?" for a character that the set lacks and keeps the rest, line breaks
// included. In the first row é becomes E9, while the Chinese character after it becomes "?".
void TestLogic::codePageWritesQuestionMarkForUnencodable_data() {
  QTest::addColumn<QByteArray>("charset");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QByteArray>("bytes");
  QTest::newRow("CP1252 Chinese") << QByteArray("CP1252") << QStringLiteral(u"é中x\r\n")
                                  << QByteArray("\xE9?x\r\n");
  // The emoji takes two QChars, yet one "?" is expected: the pair must be joined before it is
  // looked up.
  QTest::newRow("CP1252 surrogate pair is one character")
      << QByteArray("CP1252") << QStringLiteral(u"a😀b") << QByteArray("a?b");
  // A surrogate without its partner is no character, so even UTF-8 cannot hold it. It is built
  // from its number because a C++ literal may not name a surrogate.
  QTest::newRow("UTF-8 lone surrogate")
      << QByteArray("UTF-8") << QString(QChar(0xD800)) + u'z' << QByteArray("?z");
  QTest::newRow("GBK Thai letter") << QByteArray("GBK") << QStringLiteral(u"中ก") << QByteArray("\xD6\xD0?");
  QTest::newRow("empty") << QByteArray("CP1252") << QString() << QByteArray();
}

void TestLogic::codePageWritesQuestionMarkForUnencodable() {
  QFETCH(QByteArray, charset);
  QFETCH(QString, text);
  QFETCH(QByteArray, bytes);
  QCOMPARE(TCodePage(charset).Encode(text), bytes);
}

// The constructor itself throws, so no code page object comes to exist for a set that cannot be
// converted, and callers meet the error before any text is lost.
void TestLogic::codePageRejectsUnknownCharset() {
  QVERIFY_THROWS_EXCEPTION(std::invalid_argument, TCodePage("NO-SUCH-CHARSET-42"));
}

void TestLogic::cLocaleCountsAsUtf8() {
  // setlocale returns a pointer to storage that a later call may overwrite. Holding the name in a
  // QByteArray copies it before the next line changes the locale.
  const QByteArray saved = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C");
  const QByteArray charset = LocaleCharset();
  // The locale goes back before the comparison, since a failed QCOMPARE returns at once and would
  // leave the later slots in the C locale.
  std::setlocale(LC_CTYPE, saved.constData());
  QCOMPARE(charset, QByteArray("UTF-8"));
}

// These rows carry no expected text: the slot decodes the same bytes in two ways and asks only
// that the results agree. They mix ASCII with valid, cut-off and invalid sequences, the places
// where a shortcut for ASCII runs could part from the plain decoding.
void TestLogic::asciiRunsDecodeAsIconvDoes_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::newRow("ASCII") << QByteArray("plain a@b.com\r\n");
  // The literal is split after the escapes because "b", "c" and "d" are hex digits and would
  // otherwise be read as part of them.
  QTest::newRow("two- to four-byte characters") << QByteArray(
      "a\xC3\xA9"
      "b\xE4\xB8\xAD"
      "c\xF0\x9F\x98\x80"
      "d");
  QTest::newRow("sequence cut by ASCII") << QByteArray("a\xE4\xB8x\xF0\x9F\x98y");
  QTest::newRow("sequence cut at the end") << QByteArray("ab\xF0\x9F");
  QTest::newRow("stray continuations") << QByteArray(
      "\x80\xBF"
      "a\x80");
  // Sequences that look complete but are not valid UTF-8: "/" written in two and in three bytes,
  // the surrogate U+D800, and a value just above U+10FFFF. A decoder that checks only lead and
  // continuation bits would let them through.
  QTest::newRow("overlong and surrogate")
      << QByteArray("\xC0\xAF \xE0\x80\xAF \xED\xA0\x80 \xF4\x90\x80\x80");
  QTest::newRow("mark inside the text") << QByteArray(
      "a\xEF\xBB\xBF"
      "b");
  // The length is needed here: without it the array would end at the first NUL and the row would
  // test a single letter.
  QTest::newRow("NUL bytes") << QByteArray("a\0\xC3\xA9\0", 5);
  // Pseudo-random bytes, half of them ASCII, across iconv's buffer size.
  QByteArray random;
  // The fixed start value gives the same bytes on each run, so a failure can be repeated. The
  // arithmetic is unsigned and wraps at 32 bits, which the generator relies on.
  quint32 state = 12345;
  for (int i = 0; i < 100000; ++i) {
    state = state * 1664525u + 1013904223u;
    const unsigned byte = state >> 24;
    // Bit 8 of the state picks the half: clearing the top bit of the byte makes it ASCII, setting
    // it makes it 80 to FF. The byte itself comes from the state's top eight bits.
    random.append(static_cast<char>((state >> 8) & 1 ? byte & 0x7F : byte | 0x80));
  }
  QTest::newRow("random") << random;
  // There are 90000 bytes without any ASCII. The first 49999 lead bytes have no continuation, the
  // last one joins the first B8 AD into one character, and the other 19999 pairs are stray
  // continuations.
  QTest::newRow("long non-ASCII run")
      << QByteArray(50000, '\xE4') + QByteArray("\xB8\xAD", 2).repeated(20000);
}

void TestLogic::asciiRunsDecodeAsIconvDoes() {
  QFETCH(QByteArray, bytes);
  // Passing false gives the decoder that the other two are measured against.
  const QString expected = TCodePage("UTF-8", false).Decode(bytes);
  QCOMPARE(TCodePage("UTF-8").Decode(bytes), expected);
  // Another spelling of the set's name must lead to the same result as the usual one.
  QCOMPARE(TCodePage("utf8").Decode(bytes), expected);
}

void TestLogic::normalizesLineBreaks_data() {
  QTest::addColumn<QString>("in");
  QTest::addColumn<QString>("out");
  QTest::newRow("CR LF kept") << QStringLiteral("a\r\nb") << QStringLiteral("a\r\nb");
  QTest::newRow("lone LF") << QStringLiteral("a\nb\n") << QStringLiteral("a\r\nb\r\n");
  QTest::newRow("lone CR") << QStringLiteral("a\rb") << QStringLiteral("a\r\nb");
  // Only CR followed by LF makes a pair. In the opposite order the LF ends one line and the CR
  // another, so two breaks come out.
  QTest::newRow("LF CR is two breaks") << QStringLiteral("a\n\rb") << QStringLiteral("a\r\n\r\nb");
  // The first CR stands alone and the second pairs with the LF: two breaks, not three.
  QTest::newRow("CR CR LF") << QStringLiteral("\r\r\n") << QStringLiteral("\r\n\r\n");
  QTest::newRow("none") << QStringLiteral("abc") << QStringLiteral("abc");
  // U+2029 is Unicode's paragraph separator, and Qt's text documents use U+FDD0 and U+FDD1 to mark
  // where a frame begins and ends. The three count as breaks like CR or LF.
  QTest::newRow("paragraph ends") << QStringLiteral(u"a\u2029b\uFDD0c\uFDD1")
                                  << QStringLiteral("a\r\nb\r\nc\r\n");
  // The text ends at the NUL, and the CR just before it still becomes a full CR LF even though no
  // further unit can follow it.
  QTest::newRow("cut at the first NUL") << QStringLiteral(u"ab\r\0cd\0") << QStringLiteral("ab\r\n");
  QTest::newRow("NUL first") << QStringLiteral(u"\0x") << QString();
}

void TestLogic::normalizesLineBreaks() {
  QFETCH(QString, in);
  QFETCH(QString, out);
  QCOMPARE(PaneText(in), out);
  // The pane's text can be made by the function or by the class, and both must give the same form.
  QCOMPARE(TPaneText(in).Text(), out);
  // A text already in that form is the same string, not a copy.
  if (in == out) QCOMPARE(PaneText(in).constData(), in.constData());
}

// The builder copies runs of plain units a block at a time: a unit that
// needs a closer look (a break, a NUL) or is not printable ASCII, at every
// place of a run longer than a block, gives the text, lines and plain flags
// it gives on its own; as bytes too where it is ASCII.
void TestLogic::buildsPaneTextByBlocks() {
  // Forty letters, so the loops below put the special unit at 41 places, before the first letter
  // and after the last included.
  const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN");
  const struct {
    char16_t unit;
    QString becomes;  // empty: the text ends there
  } specials[] = {{u'\r', "\r\n"},           {u'\n', "\r\n"},  {u'\0', ""},       {u'\u2029', "\r\n"},
                  {u'\uFDD0', "\r\n"},       {u'\t', "\t"},    {u'\x7F', "\x7F"}, {u'\u00E9', u"\u00E9"_qs},
                  {u'\u2028', u"\u2028"_qs}, {u'\x1F', "\x1F"}};
  for (const auto& special : specials) {
    for (qsizetype at = 0; at <= letters.size(); ++at) {
      const QString input = letters.left(at) + QChar(special.unit) + letters.mid(at);
      const QString expected =
          special.becomes.isEmpty() ? letters.left(at) : letters.left(at) + special.becomes + letters.mid(at);
      // Units below 80 hex can also be fed as bytes, so those get a second builder for AddAscii;
      // toLatin1 leaves them unchanged. The others go only through Add.
      QList<TPaneTextBuilder> builders(special.unit < 0x80 ? 2 : 1);
      builders[0].Add(input);
      if (builders.size() > 1) builders[1].AddAscii(input.toLatin1());
      for (TPaneTextBuilder& builder : builders) {
        const TPaneText text = builder.Finish();
        QCOMPARE(text.Text(), expected);
        // Splitting keeps an empty last part. A CR after the fortieth letter gives two lines, the
        // second one empty, and LineCount has to count it as well.
        const QStringList lines = expected.split(QStringLiteral("\r\n"));
        QCOMPARE(text.LineCount(), lines.size());
        for (qsizetype line = 0; line < lines.size(); ++line) {
          // A line is plain when its units lie between 20 and 7E hex. A tab, U+001F, U+007F or é
          // spoils its own line only, and an empty line counts as plain.
          bool plain = true;
          for (QChar c : lines[line]) plain = plain && c.unicode() >= 0x20 && c.unicode() <= 0x7E;
          QVERIFY2(text.IsPlain(line) == plain,
                   qPrintable(QStringLiteral("unit %1 at %2").arg(int(special.unit)).arg(at)));
        }
      }
    }
  }
}

void TestLogic::readsFileAndFailsOnUnreadable() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const TCodePage cp1252("CP1252");
  WriteBytes(dir.filePath("a.txt"), QByteArray("x\ny\r"));
  QCOMPARE(ReadPaneText(dir.filePath("a.txt"), cp1252).Text(), QStringLiteral("x\r\ny\r\n"));

  // A bare name is opened in the current directory.
  const QString before = QDir::currentPath();
  QVERIFY(QDir::setCurrent(dir.path()));
  const QString bare = ReadPaneText(QStringLiteral("a.txt"), cp1252).Text();
  // The old directory is set again before the comparison, so that a mismatch cannot leave the
  // process in a folder that is about to be deleted.
  QVERIFY(QDir::setCurrent(before));
  QCOMPARE(bare, QStringLiteral("x\r\ny\r\n"));

  QVERIFY_THROWS_EXCEPTION(EFOpenError, ReadPaneText(dir.filePath("missing.txt"), cp1252));
  QDir(dir.path()).mkdir("folder.txt");
  // A folder can be opened for reading on Linux and fails only when it is read, so the row pins
  // the common base type and not one particular error.
  QVERIFY_THROWS_EXCEPTION(platform::Exception, ReadPaneText(dir.filePath("folder.txt"), cp1252));
  // A named pipe is refused at once instead of waiting for a writer.
  QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe.txt")).constData(), 0644), 0);
  QVERIFY_THROWS_EXCEPTION(EReadError, ReadPaneText(dir.filePath("pipe.txt"), cp1252));
  if (geteuid() != 0) {  // root reads files regardless of their mode
    WriteBytes(dir.filePath("locked.txt"), "a@b.com");
    QFile::setPermissions(dir.filePath("locked.txt"), QFileDevice::WriteOwner);
    QVERIFY_THROWS_EXCEPTION(EFOpenError, ReadPaneText(dir.filePath("locked.txt"), cp1252));
  }
}

namespace {

// Reads of at most gReadSize bytes, so that a small file comes in many
// pieces.
ssize_t gReadSize = 0;
// Takes the place of read() in the table of file calls and hands out less than was asked for,
// which read() is allowed to do. gReadSize must be set first: with 0 it would return 0, which
// means the end of the file.
ssize_t ShortRead(int AFd, void* ABuffer, size_t ACount) {
  return ::read(AFd, ABuffer, std::min<size_t>(ACount, static_cast<size_t>(gReadSize)));
}

}  // namespace

void TestLogic::readsPaneTextInPieces_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QByteArray>("charset");
  // One text with the three kinds of break, an LF CR, and characters of two, three and four bytes.
  // It ends in a lone CR, which the reader can tell from half of a CR LF only when the file is at
  // its end.
  const QByteArray mixed =
      "a\r\nb\rc\nd\n\re \xC3\xA9t\xC3\xA9 \xE6\x96\x87\xE5\xAD\x97 \xF0\x9F\x98\x80 x@y.org\r";
  QTest::newRow("UTF-8 locale") << mixed << QByteArray("UTF-8");
  // The closing E6 waits for two more bytes. The reader learns only at the end of the file that
  // they will not come, and must not drop it.
  QTest::newRow("UTF-8 bad bytes") << QByteArray("ok \xC3 \xE6\x96 \xFF\r\nend\xE6") << QByteArray("UTF-8");
  // The mark is three bytes long, so with reads of one byte it has to be gathered over three reads
  // before the character set can be chosen.
  QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF") + mixed << QByteArray("CP1252");
  QTest::newRow("CP1252") << QByteArray("caf\xE9\r\n\x80\n\r\r\n") << QByteArray("CP1252");
  // The second byte of a GBK pair may lie in the ASCII range: 81 40 is one character, while the
  // "@" before it, also 40, stands for itself. Splitting pieces at ASCII bytes would therefore go
  // wrong. The last D6 lacks its second byte.
  QTest::newRow("GBK") << QByteArray("\xD6\xD0\xCE\xC4\r\n\xB0\xA1@\x81\x40\n\xD6") << QByteArray("GBK");
  QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE") + Utf16Le(QStringLiteral(u"l\u00e9\r\nx\ry\u2029z"))
                             << QByteArray("UTF-8");
  // Eleven bytes: the mark, four whole units for "a", CR, LF and "b", and then a single 00 that is
  // half a unit.
  QTest::newRow("UTF-16 BE odd end") << QByteArray(
                                            "\xFE\xFF\x00"
                                            "a\x00\r\x00\n\x00"
                                            "b\x00",
                                            11)
                                     << QByteArray("UTF-8");
  // The CR before the NUL still gives its break, and what follows the NUL is left out, so the
  // expected text is "ab" and one CR LF.
  QTest::newRow("NUL cuts") << QByteArray("ab\r\0cd\r\nef", 10) << QByteArray("UTF-8");
  QTest::newRow("empty") << QByteArray() << QByteArray("UTF-8");
  QTest::newRow("mark only") << QByteArray("\xFF\xFE") << QByteArray("UTF-8");
}

void TestLogic::readsPaneTextInPieces() {
  QFETCH(QByteArray, bytes);
  QFETCH(QByteArray, charset);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath("t.txt");
  WriteBytes(path, bytes);
  const TCodePage ansi(charset);
  // What the file gives read whole, its line breaks normalised and then put
  // in a pane's form, in two steps.
  const QString expected = PaneText(reference::ReadText(path, ansi));
  // A size of 1 splits every sequence and every CR LF; 2, 3 and 5 move the cuts to other places;
  // 4096 takes any of these files in one read, as the case to compare with.
  for (const ssize_t size : {1, 2, 3, 5, 4096}) {
    gReadSize = size;
    const TFileCalls previous = SetFileCalls({SystemFileCalls().Open, ShortRead, SystemFileCalls().Write});
    TFileStamp stamp;
    const TPaneText text = ReadPaneText(path, ansi, &stamp);
    // The former calls return before any check, as a failed one would leave the slots that follow
    // with shortened reads.
    SetFileCalls(previous);
    QCOMPARE(text.Text(), expected);
    // The lines are joined again with a CR LF between two of them and none after the last. The
    // result equals the text only if the lines cover it without gap or overlap.
    QString lines;
    for (qsizetype line = 0; line < text.LineCount(); ++line) {
      if (line > 0) lines += QStringLiteral("\r\n");
      lines += text.Line(line);
    }
    QCOMPARE(lines, expected);
    // The stamp handed out by the read must equal one taken from the file afterwards, which holds
    // because nothing writes to the file in between.
    QCOMPARE(stamp, StampOf(path));
  }
}

void TestLogic::refusesFileTooLargeToHold() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  WriteBytes(dir.filePath("ten.txt"), "0123456789");
  WriteBytes(dir.filePath("eleven.txt"), "0123456789a");
  const TCodePage ansi("UTF-8");
  QVERIFY(MaxFileBytes() >= (qint64(1) << 24));  // the machine's: an eighth of its memory
  // The limit is inclusive: ten bytes still pass, eleven are refused with ETooLarge.
  SetMaxFileBytes(10);
  QCOMPARE(ReadPaneText(dir.filePath("ten.txt"), ansi).Text(), QStringLiteral("0123456789"));
  QVERIFY_THROWS_EXCEPTION(ETooLarge, ReadPaneText(dir.filePath("eleven.txt"), ansi));
  // Zero takes the test's limit away, and the file refused a moment ago can be read.
  SetMaxFileBytes(0);
  QCOMPARE(ReadPaneText(dir.filePath("eleven.txt"), ansi).Text(), QStringLiteral("0123456789a"));
}

void TestLogic::writesFileAndReportsErrors() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const TCodePage cp1252("CP1252");
  const QString path = dir.filePath("noext");
  // The old content is longer than what is written next, so bytes left over from a file that was
  // not cut would show in the comparison.
  WriteBytes(path, QByteArray(100, 'z'));
  WriteTextFile(path, QStringLiteral(u"é中\r\n"), cp1252);  // replaces, no mark, "?" for 中
  QCOMPARE(ReadBytes(path), QByteArray("\xE9?\r\n"));
  WriteTextFile(path, QString(), cp1252);
  QCOMPARE(ReadBytes(path), QByteArray());

  const QString inMissingFolder = dir.filePath("no/such/folder/x.txt");
  try {
    WriteTextFile(inMissingFolder, QStringLiteral("x"), cp1252);
    // Reached only when the write went through. An exception of another type is not caught here
    // and fails the slot as well.
    QFAIL("no error raised");
  } catch (const EFCreateError& e) {
    QCOMPARE(e.Message(),
             QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(inMissingFolder));
  }
  // On Linux this device can be opened, but writing to it fails as if the disk were full. The
  // error thus comes from the write and not from the creation, hence the different type and
  // message.
  if (QFileInfo::exists("/dev/full")) {
    try {
      WriteTextFile(QStringLiteral("/dev/full"), QString(5000, u'x'), cp1252);
      QFAIL("no error raised");
    } catch (const EWriteError& e) {
      QCOMPARE(e.Message(), QStringLiteral("Stream write error"));
    }
  }
}

// A stop is added after a letter, a digit, a slash or a non-ASCII character. A message ending in a
// full stop, blank, exclamation mark, closing parenthesis or hyphen stays as it is, and an empty
// one stays empty.
void TestLogic::errorBoxTextAppendsFullStop_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("letter") << QStringLiteral("I/O error 5") << QStringLiteral("I/O error 5.");
  QTest::newRow("full stop") << QStringLiteral("Done.") << QStringLiteral("Done.");
  QTest::newRow("blank") << QStringLiteral("Done ") << QStringLiteral("Done ");
  QTest::newRow("exclamation") << QStringLiteral("Done!") << QStringLiteral("Done!");
  QTest::newRow("parenthesis") << QStringLiteral("x (pos 3)") << QStringLiteral("x (pos 3)");
  QTest::newRow("hyphen") << QStringLiteral("a-") << QStringLiteral("a-");
  QTest::newRow("slash") << QStringLiteral("a/") << QStringLiteral("a/.");
  QTest::newRow("digit") << QStringLiteral("code 7") << QStringLiteral("code 7.");
  QTest::newRow("non-ASCII") << QStringLiteral(u"完毕") << QStringLiteral(u"完毕.");
  QTest::newRow("empty") << QString() << QString();
}

void TestLogic::errorBoxTextAppendsFullStop() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  QCOMPARE(ErrorBoxText(message), shown);
}

void TestLogic::errorTexts() {
  QCOMPARE(EInOutError(21).Message(), QStringLiteral("I/O error 21"));
  // The number is kept beside the text, so a caller can act on it without parsing the message.
  QCOMPARE(EInOutError(21).ErrorCode, 21);
  // The constructor takes an errno value and puts the system's own text for it after the file
  // name.
  QCOMPARE(EFCreateError("/x/y", EACCES).Message(),
           QStringLiteral("Cannot create file \"/x/y\". Permission denied"));
  QCOMPARE(EWriteError().Message(), QStringLiteral("Stream write error"));
  QCOMPARE(EThread("Resource temporarily unavailable").Message(),
           QStringLiteral("Thread creation error: Resource temporarily unavailable"));
  QCOMPARE(QString::fromUtf8(EInOutError(2).what()), QStringLiteral("I/O error 2"));
}

void TestLogic::listsFilesByMask() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  // Two names differ only in case, which the file system must keep apart; the hidden one and the
  // one ending in .bak must not turn up for "*.TXT".
  for (const char* name : {"b.TXT", "a.txt", "C.Txt", "B.txt", ".hidden.txt", "d.html", "E.HTML", "f.htm",
                           "notes.txt.bak", "ro.txt"}) {
    WriteBytes(dir.filePath(name), "x");
  }
  QFile::setPermissions(dir.filePath("ro.txt"), QFileDevice::ReadOwner);  // read-only files are listed
  QDir(dir.path()).mkdir("folder.txt");
  QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath("dangling.txt")));
  QVERIFY(QFile::link(dir.filePath("a.txt"), dir.filePath("link.txt")));
  // Neither a pipe nor a link to a device is a normal file.
  QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe.txt")).constData(), 0644), 0);
  QVERIFY(QFile::link(QStringLiteral("/dev/null"), dir.filePath("device.txt")));

  // Case is ignored both in matching and in sorting. "B.txt" and "b.TXT" are equal but for case,
  // so code points decide and the capital comes first. The link to a real file is listed; the
  // dangling one, the folder, the pipe and the device are not.
  QCOMPARE(ListFiles(dir.path(), "*.TXT"),
           QStringList({"a.txt", "B.txt", "b.TXT", "C.Txt", "link.txt", "ro.txt"}));
  QCOMPARE(ListFiles(dir.path(), "*.HTML"), QStringList({"d.html", "E.HTML"}));
  // The mask has to cover the whole name, so "*.htm" does not take in the .html files.
  QCOMPARE(ListFiles(dir.path(), "*.htm"), QStringList({"f.htm"}));
  // Several patterns; a name matched twice is listed once.
  QCOMPARE(ListFiles(dir.path(), "*.htm;*.html;D*"), QStringList({"d.html", "E.HTML", "f.htm"}));
  QCOMPARE(ListFiles(dir.path(), "?.txt"), QStringList({"a.txt", "B.txt", "b.TXT", "C.Txt"}));
  // A folder that does not exist gives an empty list and no error.
  QCOMPARE(ListFiles(dir.filePath("missing"), "*.TXT"), QStringList());
}

void TestLogic::listsSubfolders() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  for (const char* name : {"zeta", "Alpha", "beta", ".git"}) QDir(dir.path()).mkdir(name);
  WriteBytes(dir.filePath("file"), "x");
  // Names with a leading dot and plain files are left out, and the order ignores case.
  QCOMPARE(ListSubfolders(dir.path()), QStringList({"Alpha", "beta", "zeta"}));
}

// The rows fix how a name's bytes are shown: what the set can decode appears as text, a byte it
// cannot decode as \x and two capital hex digits, a control character likewise, and a backslash
// doubled. The slot checks both directions.
void TestLogic::fileNameTexts_data() {
  QTest::addColumn<QByteArray>("charset");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("text");
  const QByteArray gbk = testsupport::kGbkName;
  QTest::newRow("ASCII") << QByteArray("UTF-8") << QByteArray("a b.txt") << QStringLiteral("a b.txt");
  QTest::newRow("UTF-8 name") << QByteArray("UTF-8") << QStringLiteral(u"中文名.txt").toUtf8()
                              << QStringLiteral(u"中文名.txt");
  QTest::newRow("GBK name under GBK") << QByteArray("GBK") << gbk << QStringLiteral(u"联系人.txt");
  // The two middle bytes of the GBK name happen to form a valid UTF-8 character, shown as ϵ, so
  // only the other four become escapes.
  QTest::newRow("GBK name under UTF-8")
      << QByteArray("UTF-8") << gbk << QStringLiteral(u"\\xC1\\xAAϵ\\xC8\\xCB.txt");
  // E9 would begin a two-byte character in GBK, but a full stop cannot be its second byte. Only E9
  // is escaped and the stop is kept.
  QTest::newRow("Latin-1 byte under GBK")
      << QByteArray("GBK") << QByteArray("caf\xE9.txt") << QStringLiteral("caf\\xE9.txt");
  QTest::newRow("cut-off UTF-8") << QByteArray("UTF-8") << QByteArray("\xE4\xB8")
                                 << QStringLiteral("\\xE4\\xB8");
  QTest::newRow("backslash") << QByteArray("UTF-8") << QByteArray("back\\slash")
                             << QStringLiteral("back\\\\slash");
  // This name really holds a backslash, an x, a C and a 1. Doubling the backslash keeps it apart
  // from a name with the single byte C1, which shows as \xC1.txt.
  QTest::newRow("escape look-alike") << QByteArray("UTF-8") << QByteArray("\\xC1.txt")
                                     << QStringLiteral("\\\\xC1.txt");
  QTest::newRow("control characters")
      << QByteArray("UTF-8") << QByteArray("line\nbreak\t\x7F") << QStringLiteral("line\\x0Abreak\\x09\\x7F");
  QTest::newRow("CP1252 undefined byte")
      << QByteArray("CP1252") << QByteArray("\x81\xE9") << QStringLiteral(u"\\x81é");
}

void TestLogic::fileNameTexts() {
  QFETCH(QByteArray, charset);
  QFETCH(QByteArray, bytes);
  QFETCH(QString, text);
  // The code page for names belongs to the whole process. The guard also runs when a check fails
  // and returns early, so the next row or slot starts from UTF-8.
  auto restore = qScopeGuard([] { SetAnsiCodePage("UTF-8"); });
  SetAnsiCodePage(charset);
  QCOMPARE(FileNameText(bytes), text);
  QCOMPARE(FileNameBytes(text), bytes);
}

void TestLogic::fileNamesRoundTrip() {
  // Every name of random bytes has its own text, and the text gives the
  // bytes back: no two files ever show the same name.
  auto restore = qScopeGuard([] { SetAnsiCodePage("UTF-8"); });
  // A fixed seed, so a failing name turns up again on the next run.
  QRandomGenerator random(11);
  for (const char* charset : {"UTF-8", "GBK", "CP1252", "BIG5"}) {
    SetAnsiCodePage(charset);
    for (int n = 0; n < 3000; ++n) {
      QByteArray name;
      const int length = 1 + random.bounded(8);
      for (int k = 0; k < length; ++k) {
        // Mostly high bytes, some ASCII, backslashes and controls.
        const int pick = random.bounded(10);
        // Of ten picks, six give a byte from 80 to FF, two one from 20 to 7E, one a backslash and
        // one a control from 01 to 1F. NUL does not occur, as no file name can hold it.
        char byte = pick < 6   ? static_cast<char>(0x80 + random.bounded(0x80))
                    : pick < 8 ? static_cast<char>(0x20 + random.bounded(0x5F))
                    : pick < 9 ? '\\'
                               : static_cast<char>(1 + random.bounded(0x1F));
        // A slash separates folders and cannot be part of a name, so it is swapped for a letter.
        if (byte == '/') byte = 'x';
        name += byte;
      }
      const QString text = FileNameText(name);
      // Getting the bytes back also shows that two names cannot share a text: the text could lead
      // back to only one of them. The message gives the name in hex, since its raw bytes may not
      // be printable.
      QVERIFY2(FileNameBytes(text) == name, qPrintable(QString::fromLatin1(name.toHex()) + " " + charset));
      for (QChar c : text) QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7F, charset);
    }
  }
}

void TestLogic::typedFileNames() {
  // A name typed by a person is stored in the locale's character set, or
  // in UTF-8 where that set cannot hold it.
  auto restore = qScopeGuard([] { SetAnsiCodePage("UTF-8"); });
  SetAnsiCodePage("GBK");
  QCOMPARE(FileNameBytes(QStringLiteral(u"联系人.txt")), testsupport::kGbkName);
  // The choice is made for single characters, not for the whole name: the two Chinese characters
  // are stored in GBK, and only the emoji after them in UTF-8.
  QCOMPARE(FileNameBytes(QStringLiteral(u"/tmp/结果 😀.txt")),
           QByteArray("/tmp/\xBD\xE1\xB9\xFB \xF0\x9F\x98\x80.txt"));
  // A backslash that starts no escape stays a backslash.
  QCOMPARE(FileNameBytes(QStringLiteral("a\\b\\x4")), QByteArray("a\\b\\x4"));
  SetAnsiCodePage("UTF-8");
  QCOMPARE(FileNameBytes(QStringLiteral(u"结果.txt")), QStringLiteral(u"结果.txt").toUtf8());
}

void TestLogic::listsNamesInAnyBytes() {
  using testsupport::PathIn;
  auto restore = qScopeGuard([] { SetAnsiCodePage("UTF-8"); });
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  for (const char* name : {"a.txt", "z.txt"}) WriteBytes(dir.filePath(name), "x");
  WriteBytes(dir.filePath(QStringLiteral(u"中文名.txt")), "x");
  testsupport::WriteFileAt(PathIn(dir.path(), testsupport::kGbkName), "m@gbkname.example.com");
  testsupport::MakeFolderAt(PathIn(dir.path(), testsupport::kGbkFolder));
  // Guards and locals end in reverse order. At the end the current directory is set back first,
  // then these two entries are removed by their bytes, and after that dir deletes the rest.
  auto remove = qScopeGuard([&] {
    testsupport::RemoveAt(
        {PathIn(dir.path(), testsupport::kGbkName), PathIn(dir.path(), testsupport::kGbkFolder)});
  });
  QDir(dir.path()).mkdir("plain");
  const QByteArray folder = QFile::encodeName(dir.path());

  // Under a UTF-8 locale the GBK name is listed under its escape and opens
  // by its bytes.
  SetAnsiCodePage("UTF-8");
  std::vector<TFileName> files = ListFileNames(folder, "*.TXT");
  QCOMPARE(files.size(), size_t(4));
  // Escapes begin with a backslash, which sorts before the letters, so this name comes first.
  QCOMPARE(files[0].Text, QStringLiteral(u"\\xC1\\xAAϵ\\xC8\\xCB.txt"));
  QCOMPARE(files[0].Bytes, testsupport::kGbkName);
  QCOMPARE(reference::ReadText(PathIn(dir.path(), files[0].Bytes), TCodePage("UTF-8")),
           QStringLiteral("m@gbkname.example.com"));
  QCOMPARE(ListFiles(dir.path(), "*.TXT"), QStringList({files[0].Text, "a.txt", "z.txt", u"中文名.txt"_qs}));

  // Under GBK it shows in Chinese; the UTF-8 name shows as GBK reads it.
  SetAnsiCodePage("GBK");
  files = ListFileNames(folder, "*.txt");
  // Still four: a name that was written in another character set is shown differently but is not
  // left out.
  QCOMPARE(files.size(), size_t(4));
  // Searched by its bytes, because these stay the same under any code page while text and position
  // change with it.
  const auto gbk = std::find_if(files.begin(), files.end(),
                                [](const TFileName& AName) { return AName.Bytes == testsupport::kGbkName; });
  QVERIFY(gbk != files.end());
  QCOMPARE(gbk->Text, QStringLiteral(u"联系人.txt"));
  const std::vector<TFileName> folders = ListSubfolderNames(folder);
  QCOMPARE(folders.size(), size_t(2));
  QCOMPARE(folders[0].Text, QStringLiteral("plain"));
  QCOMPARE(folders[1].Text, QStringLiteral(u"资料"));
  QCOMPARE(ListSubfolders(dir.path()), QStringList({"plain", u"资料"_qs}));

  // Entering the folder by its shown name reaches the same bytes.
  const QByteArray before = CurrentDirectoryPath();
  auto back = qScopeGuard([&] { ChangeDirectory(before); });
  ChangeDirectory(dir.path() + u'/' + folders[1].Text);
  // The folder is checked as bytes and then as text: the first shows that the right entry was
  // opened, the second that its name is shown as GBK reads it.
  QCOMPARE(CurrentDirectoryPath(), PathIn(dir.path(), testsupport::kGbkFolder));
  QCOMPARE(CurrentDirectory(), dir.path() + QStringLiteral(u"/资料"));
}

void TestLogic::sortsNonAsciiNames() {
  // Code points of the case-folded names: Latin before CJK, a character
  // beyond U+FFFF (here U+20000) after the full-width forms (U+FFxx),
  // names equal but for case in code-point order of their own text.
  QStringList names{u"𠀀.txt"_qs, u"（注）.txt"_qs, u"联系人.txt"_qs, u"中文.txt"_qs, u"Äb.txt"_qs,
                    u"äa.txt"_qs, u"B.txt"_qs,      u"a.txt"_qs,      u"b.txt"_qs,    u"\\xC1.txt"_qs};
  // Plain UTF-16 order would put U+20000 before the full-width forms, because its first surrogate,
  // D840, is smaller than FF08. Whole code points have to be compared.
  SortIgnoringCase(names);
  QCOMPARE(names,
           QStringList({u"\\xC1.txt"_qs, u"a.txt"_qs, u"B.txt"_qs, u"b.txt"_qs, u"äa.txt"_qs, u"Äb.txt"_qs,
                        u"中文.txt"_qs, u"联系人.txt"_qs, u"（注）.txt"_qs, u"𠀀.txt"_qs}));
}

void TestLogic::matchesMasks_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("mask");
  QTest::addColumn<bool>("matches");
  QTest::newRow("star ext") << "report.TxT"
                            << "*.TXT" << true;
  // A mask must match up to the end of the name, so one extra character is enough to fail.
  QTest::newRow("other ext") << "report.txt2"
                             << "*.TXT" << false;
  QTest::newRow("question") << "a1.txt"
                            << "a?.txt" << true;
  QTest::newRow("question needs one") << "a.txt"
                                      << "a?.txt" << false;
  // In shell patterns brackets list the characters allowed at one place. Here they stand for
  // themselves, as this row and the next show together.
  QTest::newRow("brackets are literal") << "[a].txt"
                                        << "[a].txt" << true;
  QTest::newRow("brackets not a class") << "a.txt"
                                        << "[a].txt" << false;
  QTest::newRow("dot literal") << "aXtxt"
                               << "a.txt" << false;
  QTest::newRow("non-ASCII case") << QStringLiteral(u"ÄB.txt") << QStringLiteral(u"äb.TXT") << true;
}

void TestLogic::matchesMasks() {
  QFETCH(QString, name);
  QFETCH(QString, mask);
  QFETCH(bool, matches);
  QCOMPARE(MatchesMask(name, mask), matches);
}

// The entry is the root followed by a lower-case note: the label in brackets, else the last part
// of the device, else nothing. The pseudo rows leave the entry empty, as the slot does not build
// one for them.
void TestLogic::classifiesMounts_data() {
  QTest::addColumn<QString>("root");
  QTest::addColumn<QByteArray>("type");
  QTest::addColumn<QByteArray>("device");
  QTest::addColumn<QString>("label");
  QTest::addColumn<bool>("removable");
  QTest::addColumn<bool>("pseudo");
  QTest::addColumn<QString>("entry");

  QTest::newRow("fixed with label") << "/" << QByteArray("ext4") << QByteArray("/dev/vda") << "System"
                                    << false << false << "/ [system]";
  QTest::newRow("fixed without label")
      << "/data" << QByteArray("xfs") << QByteArray("/dev/sdb1") << "" << false << false << "/data [sdb1]";
  QTest::newRow("removable, label not shown")
      << "/media/stick" << QByteArray("vfat") << QByteArray("/dev/sdc1") << "STICK" << true << false
      << "/media/stick";
  // An optical disc shows its label although it is removable, unlike the stick above.
  QTest::newRow("optical") << "/media/cdrom" << QByteArray("iso9660") << QByteArray("/dev/sr0") << "Disc_1"
                           << true << false << "/media/cdrom [disc_1]";
  QTest::newRow("RAM") << "/tmp" << QByteArray("tmpfs") << QByteArray("tmpfs") << "" << false << false
                       << "/tmp [tmpfs]";
  // A network share shows its whole source in lower case and without brackets, as both the server
  // and the folder are needed to know it.
  QTest::newRow("network") << "/mnt/share" << QByteArray("cifs") << QByteArray("//Server/Docs") << "" << false
                           << false << "/mnt/share //server/docs";
  QTest::newRow("nfs") << "/net" << QByteArray("nfs4") << QByteArray("Host:/Export") << "" << false << false
                       << "/net host:/export";
  QTest::newRow("proc") << "/proc" << QByteArray("proc") << QByteArray("proc") << "" << false << true << "";
  QTest::newRow("sysfs") << "/sys" << QByteArray("sysfs") << QByteArray("sysfs") << "" << false << true << "";
  QTest::newRow("cgroup") << "/sys/fs/cgroup/cpu" << QByteArray("cgroup") << QByteArray("cgroup") << ""
                          << false << true << "";
  // The type alone does not decide: tmpfs at /tmp is offered as a drive, while the same type below
  // /run is not.
  QTest::newRow("tmpfs for run") << "/run/user/1000" << QByteArray("tmpfs") << QByteArray("tmpfs") << ""
                                 << false << true << "";
  QTest::newRow("shm") << "/dev/shm" << QByteArray("tmpfs") << QByteArray("tmpfs") << "" << false << true
                       << "";
  QTest::newRow("neither label nor device")
      << "/" << QByteArray("overlay") << QByteArray("") << "" << false << false << "/";
  // Only whole path parts count, so /runner is not taken as lying under /run.
  QTest::newRow("not a prefix of /runner")
      << "/runner" << QByteArray("ext4") << QByteArray("/dev/vdb") << "" << false << false << "/runner [vdb]";
}

void TestLogic::classifiesMounts() {
  QFETCH(QString, root);
  QFETCH(QByteArray, type);
  QFETCH(QByteArray, device);
  QFETCH(QString, label);
  QFETCH(bool, removable);
  QFETCH(bool, pseudo);
  QFETCH(QString, entry);
  const TMount mount{root, type, device, label, removable};
  QCOMPARE(IsPseudoFileSystem(mount), pseudo);
  // MakeDrive is called only for mounts that pass the filter.
  if (!pseudo) QCOMPARE(DriveEntryText(MakeDrive(mount)), entry);
}

void TestLogic::tellsWhenNoDisplay_data() {
  QTest::addColumn<QByteArray>("platform");  // QT_QPA_PLATFORM
  QTest::addColumn<QByteArray>("display");
  QTest::addColumn<QByteArray>("wayland");
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("missing");  // the start of the line; empty: none
  const QString none = u"emailextractor: no display"_qs;
  QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << QStringList() << none;
  QTest::newRow("xcb without a display")
      << QByteArray("xcb") << QByteArray() << QByteArray() << QStringList() << none;
  QTest::newRow("wayland without a socket")
      << QByteArray("wayland") << QByteArray() << QByteArray() << QStringList() << none;
  // One usable entry in the list of platforms is enough: the Wayland display is named, so the
  // empty DISPLAY does not matter.
  QTest::newRow("wayland") << QByteArray("wayland;xcb") << QByteArray() << QByteArray("wayland-0")
                           << QStringList() << QString();
  QTest::newRow("offscreen") << QByteArray("offscreen") << QByteArray() << QByteArray() << QStringList()
                             << QString();
  // The platform named on the command line counts when the environment gives none, and this one
  // needs no display.
  QTest::newRow("platform on the command line")
      << QByteArray() << QByteArray() << QByteArray() << QStringList{u"-platform"_qs, u"vnc"_qs} << QString();
  // A DISPLAY that is set is not enough; with no server behind it another message is due, which
  // names the display.
  QTest::newRow("an X display nobody serves")
      << QByteArray("xcb") << QByteArray(":987") << QByteArray() << QStringList()
      << u"emailextractor: cannot open display :987"_qs;
}

void TestLogic::tellsWhenNoDisplay() {
  // Checked before the application object exists: a clear line instead of
  // Qt's abort.
  QFETCH(QByteArray, platform);
  QFETCH(QByteArray, display);
  QFETCH(QByteArray, wayland);
  QFETCH(QStringList, args);
  QFETCH(QString, missing);
  const QByteArray saved[] = {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY")};
  const auto restore = qScopeGuard([&] {
    qputenv("QT_QPA_PLATFORM", saved[0]);
    qputenv("DISPLAY", saved[1]);
    qputenv("WAYLAND_DISPLAY", saved[2]);
  });
  // On Unix, qputenv with an empty value leaves the variable set but empty, so in these rows an
  // empty variable has to count as a missing one.
  qputenv("QT_QPA_PLATFORM", platform);
  qputenv("DISPLAY", display);
  qputenv("WAYLAND_DISPLAY", wayland);
  std::vector<QByteArray> storage = {"emailextractor"};
  for (const QString& arg : args) storage.push_back(arg.toLocal8Bit());
  std::vector<char*> argv;
  // The pointers lead into storage, so argv is filled only once that vector is complete, and
  // storage must outlive the call. No null pointer closes the list; the count passed along marks
  // its end.
  for (QByteArray& arg : storage) argv.push_back(arg.data());
  const QString got = platform::MissingDisplay(static_cast<int>(argv.size()), argv.data());
  if (missing.isEmpty()) {
    QCOMPARE(got, QString());
  } else {
    // Only the start is compared, which leaves the rest of the line free to change.
    QVERIFY2(got.startsWith(missing), qPrintable(got));
  }
}

void TestLogic::findsDriveAndLevels() {
  const std::vector<TDrive> drives{{"/", TDriveKind::Fixed, "", "", ""},
                                   {"/work", TDriveKind::Fixed, "", "", ""},
                                   {"/work/main/data", TDriveKind::Ram, "", "", ""}};
  // The deepest root that contains the path wins. For /work/main both "/" and "/work" fit, and
  // index 1 is the deeper.
  QCOMPARE(DriveIndexOf(drives, "/work/main"), 1);
  QCOMPARE(DriveIndexOf(drives, "/work"), 1);
  // /workshop merely starts with the same letters as /work, so it belongs to "/".
  QCOMPARE(DriveIndexOf(drives, "/workshop"), 0);
  QCOMPARE(DriveIndexOf(drives, "/work/main/data/x"), 2);
  // Without drives there is no index to give, and -1 says so.
  QCOMPARE(DriveIndexOf({}, "/x"), -1);
  // The levels run from the drive's root down to the path, both included. With "/" as the root no
  // double slash may arise, and a path equal to its root gives a single level.
  QCOMPARE(PathLevels("/", "/a/b"), QStringList({"/", "/a", "/a/b"}));
  QCOMPARE(PathLevels("/work", "/work/main"), QStringList({"/work", "/work/main"}));
  QCOMPARE(PathLevels("/", "/"), QStringList({"/"}));
}

void TestLogic::listsRealDrives() {
  // The machine's own mount table: the root file system is there, and no
  // kernel or run-time area is.
  const std::vector<TDrive> drives = ListDrives();
  QVERIFY(!drives.empty());
  QVERIFY(DriveIndexOf(drives, QDir::currentPath()) >= 0);
  for (size_t i = 0; i < drives.size(); ++i) {
    QVERIFY2(!drives[i].Root.startsWith("/proc") && !drives[i].Root.startsWith("/sys") &&
                 !drives[i].Root.startsWith("/run") && drives[i].Root != "/dev/shm",
             qPrintable(drives[i].Root));
    // Strictly smaller, so the list is sorted and holds no root twice.
    if (i > 0) QVERIFY(drives[i - 1].Root < drives[i].Root);
  }
}

// Starts the slots with a QCoreApplication, so they run on a machine without a display.
QTEST_GUILESS_MAIN(TestLogic)
#include "tst_logic.moc"
