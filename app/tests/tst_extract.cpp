// ExtractEmails over the fixed address expression.
#include <QtTest>
#include <random>
#include <string_view>

#include "Unit2.h"

using namespace extract;

// QtTest runs extracts() once for each row that extracts_data() adds. Those rows pin exact
// results, while the random test only holds the two ExtractEmails overloads against each other, so
// an error they share would show up in the rows alone.
class TestExtract : public QObject {
  Q_OBJECT

 private slots:
  void patternIsTheFixedExpression();
  void extracts_data();
  void extracts();
  void piecesFindWhatTheWholeTextGives();
};

void TestExtract::patternIsTheFixedExpression() {
  // 16 units for the local part, 1 for "@", 14 for the first label and 19 for the repeated dotted
  // label make 50.
  QCOMPARE(EmailPattern.size(), size_t(50));
  QCOMPARE(QString::fromStdU16String(EmailPattern),
           QStringLiteral(R"([_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d\-]+)+)"));
}

void TestExtract::extracts_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("result");

  QTest::newRow("none") << "no address here"
                        << "";
  QTest::newRow("empty") << ""
                         << "";
  QTest::newRow("one") << "mail a@b.cc today"
                       << "a@b.cc\r\n";
  // Repeats are kept in text order, and the final full stop stays out because a dot must be
  // followed by a label character.
  QTest::newRow("three in order, duplicate twice") << "x@y.org, first@one.com\r\nthen x@y.org."
                                                   << "x@y.org\r\nfirst@one.com\r\nx@y.org\r\n";
  QTest::newRow("dots, hyphens, underscores in local part") << "<.a-b_c.@mail-srv.example.com>"
                                                            << ".a-b_c.@mail-srv.example.com\r\n";
  QTest::newRow("plus joins the local part") << "john+doe@x.com a+b+c@x.com"
                                             << "john+doe@x.com\r\na+b+c@x.com\r\n";
  QTest::newRow("plus without a local part before it") << "+doe@x.com a@b.com+c@d.com"
                                                       << "doe@x.com\r\na@b.com\r\nc@d.com\r\n";
  QTest::newRow("apostrophe cuts") << "o'neil@x.com"
                                   << "neil@x.com\r\n";
  QTest::newRow("non-ASCII letter cuts") << QStringLiteral(u"müller@x.de") << "ller@x.de\r\n";
  QTest::newRow("blank cuts") << "first last@x.com"
                              << "last@x.com\r\n";
  QTest::newRow("domain without dot") << "root@localhost"
                                      << "";
  QTest::newRow("sentence end dot excluded") << "Write to a@b.com."
                                             << "a@b.com\r\n";
  QTest::newRow("upper case kept") << "John.DOE@Example.COM"
                                   << "John.DOE@Example.COM\r\n";
  QTest::newRow("line break splits") << "ab@cd.e\r\nf.com"
                                     << "ab@cd.e\r\n";
  QTest::newRow("line break before dot") << "ab@cd\r\n.com"
                                         << "";
  QTest::newRow("mailto link") << "<a href=\"mailto:info@site.net\">"
                               << "info@site.net\r\n";
  QTest::newRow("entity for @ not found") << "info&#64;site.net"
                                          << "";
  QTest::newRow("adjacent") << "a@b.com,c@d.org;e@f.io"
                            << "a@b.com\r\nc@d.org\r\ne@f.io\r\n";
  QTest::newRow("shortest") << "a@b.c"
                            << "a@b.c\r\n";
  QTest::newRow("many labels") << "u@a.b.c.d"
                               << "u@a.b.c.d\r\n";
  // The first "@" has no domain character after it and the second no local character before it.
  QTest::newRow("double at") << "x@@y.com"
                             << "";
  // QStringLiteral keeps the embedded NUL and the text after it, so stopping there is left to
  // ExtractEmails; a plain char literal would already be cut on conversion to QString.
  QTest::newRow("NUL ends the text") << QStringLiteral(u"a@b.cc\0c@d.ee") << "a@b.cc\r\n";
  QTest::newRow("Chinese around") << QStringLiteral(u"联系：张三zhang@abc.cn，谢谢") << "zhang@abc.cn\r\n";
}

namespace {

// The overload that searches in pieces, its matches joined as the other
// joins them.
QString InPieces(const std::u16string& AText, std::size_t APieceUnits) {
  std::u16string result;
  ExtractEmails(
      AText,
      [&](std::u16string_view AMatch) {
        // Appending copies the view, so the result does not depend on the matched text outliving
        // the callback.
        result += AMatch;
        result += u"\r\n";
      },
      APieceUnits);
  return QString::fromStdU16String(result);
}

}  // namespace

void TestExtract::extracts() {
  QFETCH(QString, text);
  QFETCH(QString, result);
  QCOMPARE(QString::fromStdU16String(ExtractEmails(text.toStdU16String())), result);
  // A piece of one unit puts a boundary inside every address, while 1 << 20 units exceeds every
  // row, so the text fits in one piece.
  for (const std::size_t piece : {1, 2, 3, 5, 1 << 20})
    QCOMPARE(InPieces(text.toStdU16String(), piece), result);
}

void TestExtract::piecesFindWhatTheWholeTextGives() {
  // Texts thick with address characters, "@", dots and the characters that
  // cut an address, searched whole and in pieces of many sizes.
  const std::u16string alphabet = u"aZ09._-@@..  \r\n+\u00e9x";
  // The fixed seed gives the same texts on each run, so a mismatch can be reproduced.
  std::mt19937 random(12);
  for (int round = 0; round < 200; ++round) {
    std::u16string text;
    const int length = 1 + static_cast<int>(random() % 3000);
    // Repeated entries weight the draw: of 18 units three are dots and two are "@". CR and LF are
    // drawn separately, so lone ones occur too.
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    const QString whole = QString::fromStdU16String(ExtractEmails(text));
    // Lengths run from 1 to 3000, so even pieces of 1000 units split the longer texts.
    for (const std::size_t piece : {1, 2, 7, 16, 61, 1000}) QCOMPARE(InPieces(text, piece), whole);
  }
}

// The extractor needs no widgets, so the test runs without a display.
QTEST_GUILESS_MAIN(TestExtract)
#include "tst_extract.moc"
