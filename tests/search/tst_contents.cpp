/*
 * Tests the content search: ContentsPattern::compile turns a pattern and its options into a
 * compiled pattern, or into null with an error text, and a ContentsReader built on it reads one
 * file, given as a folder descriptor and a path, in reads of kBlock bytes. It returns a
 * ContentsVerdict with a status, the number of the first matching line and its shown text. Helpers
 * write each case to a new file in a per-test temporary folder and run one read. Several tests
 * compile the same pattern twice, the second time with the last argument false, and require
 * identical verdicts on seeded random and crafted text. Others cover block edges, encodings,
 * binary files, special files, stopping, and files that grow while being read.
 */
#include "engine/contents.h"
#include "engine/regexliteral.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelto;

class TestContents : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and fails it if the temporary folder could not be made.
    void init() { QVERIFY(m_dir.isValid()); }
    void rules_data();
    void rules();
    void blocks_data();
    void blocks();
    void literalsAsPcre2FindsThem();
    void requiredLiterals_data();
    void requiredLiterals();
    void regexesAsPcre2FindsThem();
    void badPatterns();
    void onlyRegularFiles();
    void stopsBetweenBlocks();
    void growingFileEndsWhereItWas();

private:
    // Returns the file's byte path, or an empty array when it cannot be written; the default name
    // f means each call replaces the previous case's file.
    QByteArray write(const QByteArray& bytes, const char* name = "f") {
        const QByteArray path = QFile::encodeName(m_dir.filePath(name));
        QFile f(QString::fromUtf8(path));
        // A new file, not one cut short: a file rewritten in place may be
        // flushed to the disk first.
        QFile::remove(f.fileName());
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
        return path;
    }
    // Compiles and reads in one step; a pattern that fails to compile gives an Unreadable verdict
    // with line number -1 and the compile error, without touching the disk.
    ContentsVerdict look(const QByteArray& bytes, const QString& pattern, ContentsOptions o = {}) {
        QString error;
        const auto p = ContentsPattern::compile(pattern, o, &error);
        if (!p) return {ContentsVerdict::Unreadable, -1, 0, error.toStdString(), {}};
        ContentsReader reader(p);
        return reader.read(AT_FDCWD, write(bytes).constData());
    }
    QTemporaryDir m_dir;
};

namespace {
// Builds a UTF-16 file: a byte-order mark, then each QChar's code unit in the chosen byte order. A
// character outside the BMP is already two surrogate units in a QString, so it comes out as a
// pair.
QByteArray utf16(const QString& text, bool bigEndian) {
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
    }
    return out;
}
} // namespace

// Every rule of a match once: a file, a pattern, and the first matching line
// (its number, 0 for none, and its text).
void TestContents::rules_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("options"); // 1 match case, 2 regex, 4 binary
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("text");
    // Shared three-line text; its second line holds the accented words that the case rows look
    // for.
    const QByteArray text = "one\nUn éclair au café\nthree\n";
    QTest::newRow("literal anywhere in a line")
        << text << "clair" << 0 << 2 << QByteArray("Un éclair au café");
    QTest::newRow("case-blind, Unicode folding")
        << text << "ÉCLAIR" << 0 << 2 << QByteArray("Un éclair au café");
    QTest::newRow("case-blind beyond ASCII: the Kelvin sign")
        << QByteArray("x\n\u212Aelvin\n") << "KELVIN" << 0 << 2 << QByteArray("\u212Aelvin");
    QTest::newRow("case-blind ASCII, mixed") << QByteArray("a\nA DePrEcAtEd call\n") << "deprecated"
                                             << 0 << 2 << QByteArray("A DePrEcAtEd call");
    QTest::newRow("match case") << text << "ÉCLAIR" << 1 << 0 << QByteArray();
    QTest::newRow("match case, same case")
        << text << "éclair" << 1 << 2 << QByteArray("Un éclair au café");
    QTest::newRow("literal, regex signs plain")
        << QByteArray("a.c\nabc\n") << "b" << 0 << 2 << QByteArray("abc");
    QTest::newRow("literal dot is a dot")
        << QByteArray("abc\na.c\n") << "a.c" << 0 << 2 << QByteArray("a.c");
    QTest::newRow("regex") << QByteArray("deprecated\nDeprecated since 3.1\n")
                           << "deprecat(ed|ion) since [0-9]" << 2 << 2
                           << QByteArray("Deprecated since 3.1");
    QTest::newRow("regex, ^ at each line")
        << QByteArray("a bar\nbar\n") << "^bar" << 2 << 2 << QByteArray("bar");
    QTest::newRow("regex, $ at each line")
        << QByteArray("bar a\nx bar\n") << "bar$" << 2 << 2 << QByteArray("x bar");
    QTest::newRow("never across a line break")
        << QByteArray("foo\nbar\n") << "foo\\s+bar" << 2 << 0 << QByteArray();
    QTest::newRow("a later line after one that spans")
        << QByteArray("foo\nbar\nfoo  bar\n") << "foo\\s+bar" << 2 << 3 << QByteArray("foo  bar");
    QTest::newRow("a lookbehind sees the line break before, even when a match could span")
        << QByteArray("a\nabc\nx\n") << "(?<=\\s)abc(\\s+x)?" << 2 << 2 << QByteArray("abc");
    QTest::newRow("literal never across a line break")
        << QByteArray("ab\ncd\n") << "b\nc" << 0 << 0 << QByteArray();
    QTest::newRow("invalid UTF-8 matches no letter")
        << QByteArray("caf\xE9\n") << "café" << 0 << 0 << QByteArray();
    QTest::newRow("invalid UTF-8 stops nothing") << QByteArray("\xFD\xFE x\ncaf\xE9 café\n")
                                                 << "café" << 0 << 2 << QByteArray("caf\xE9 café");
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n") << "two" << 0 << 2 << QByteArray("two");
    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBFstart\n") << "^start" << 2 << 1
                                << QByteArray("start");
    QTest::newRow("no line break at the end")
        << QByteArray("one\nlast") << "last" << 0 << 2 << QByteArray("last");
    QTest::newRow("UTF-16 LE") << utf16("one\r\nÉclair\r\n", false) << "éclair" << 0 << 2
                               << QByteArray("Éclair");
    QTest::newRow("UTF-16 BE") << utf16("one\nÉclair\n", true) << "éclair" << 0 << 2
                               << QByteArray("Éclair");
    QTest::newRow("UTF-16, a pair")
        << utf16(QString::fromUtf8("a 😀 b\n"), false) << "😀 b" << 0 << 1 << QByteArray("a 😀 b");
    // The explicit length 12 keeps the NUL and what follows it; built from a plain string, the
    // array would stop at the NUL.
    QTest::newRow("binary skipped")
        << QByteArray("ELF\0\nneedle\n", 12) << "needle" << 0 << 0 << QByteArray();
    QTest::newRow("binary searched when asked")
        << QByteArray("ELF\0\nneedle\n", 12) << "needle" << 4 << 2 << QByteArray("needle");
    // 8192 x's put the NUL at index 8192, just past the first 8 KiB, so the file counts as text.
    QTest::newRow("a NUL after 8 KiB is text") << QByteArray(8192, 'x') + '\0' + "\nneedle\n"
                                               << "needle" << 0 << 2 << QByteArray("needle");
    // "é" is two bytes, so the 200 characters shown are 201 bytes: the line is cut by characters,
    // keeping é and 199 x's.
    QTest::newRow("line cut to 200 characters")
        << QByteArray("é") + QByteArray(300, 'x') + "needle\n"
        << "needle" << 0 << 1 << "é" + QByteArray(199, 'x');
    // An empty file has nothing to match and no NUL, so the expected status is NoMatch.
    QTest::newRow("empty file") << QByteArray() << "x" << 0 << 0 << QByteArray();
}

void TestContents::rules() {
    QFETCH(QByteArray, file);
    QFETCH(QString, pattern);
    QFETCH(int, options);
    QFETCH(int, line);
    QFETCH(QByteArray, text);
    // Bit 1 sets match case, bit 2 regex and bit 4 binary search, in the order the braces
    // initialise the options.
    const ContentsOptions o{(options & 1) != 0, (options & 2) != 0, (options & 4) != 0};
    const ContentsVerdict v = look(file, pattern, o);
    const bool binary = file.left(8192).contains('\0') && !file.startsWith("\xFF\xFE") &&
                        !file.startsWith("\xFE\xFF") && !o.binary;
    QCOMPARE(int(v.status), int(line     ? ContentsVerdict::Match
                                : binary ? ContentsVerdict::Binary
                                         : ContentsVerdict::NoMatch));
    QCOMPARE(v.lineNumber, line);
    QCOMPARE(QByteArray::fromStdString(v.line), text);
}

// A match is found wherever the reads cut the file, with the right line
// number; lines longer than a read, and longer than what is held at once.
void TestContents::blocks_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("text"); // what the line shown holds
    // block is the size of one read; the rows below place their matches relative to it.
    constexpr int block = int(ContentsReader::kBlock);
    QByteArray lines; // 10-byte lines, up to just before the first cut
    // Each line is 9 digits and a line break, 10 bytes; the loop stops at the last whole line that
    // still ends at least 3 bytes before block.
    for (int i = 0; lines.size() + 10 <= block - 3; ++i)
        lines += QByteArray::number(1000000000 + i).right(9) + '\n';
    const int before = int(lines.count('\n'));
    // pad fills the rest, so lines + pad is block - 3 bytes and "needle" spans bytes block - 3 to
    // block + 2, three on each side of the cut; its line number is one past the count of line
    // breaks before it.
    const QByteArray pad(block - 3 - int(lines.size()),
                         'p'); // "needle" then starts 3 before the cut
    QTest::newRow("straddling the first cut") << lines + pad + "needle\n"
                                              << "NEEDLE" << false << before + 1 << pad + "needle";
    QTest::newRow("regex straddling the first cut")
        << lines + pad + "needle\n"
        << "ne+dle$" << true << before + 1 << pad + "needle";
    QTest::newRow("straddling the second cut")
        << lines + lines + pad + pad + "\nxxneedle\n"
        << "needle" << false << 2 * before + 2 << QByteArray("xxneedle");
    // The two mark bytes plus block / 2 - 4 characters of two bytes each reach block - 6, and the
    // line break takes two more, so the 12 bytes of "needle" start at block - 4 and cross the cut.
    QTest::newRow("UTF-16 straddling a cut")
        << utf16(QString(block / 2 - 4, 'x') + "\nneedle\n", false) << "needle" << false << 2
        << QByteArray("needle");
    // Three whole reads of x come before the needle; the shown text is the line's first 200
    // characters.
    QTest::newRow("a line longer than a read") << QByteArray(3 * block, 'x') + "needle\n"
                                               << "x+needle" << true << 1 << QByteArray(200, 'x');
    // The needle lies kLongLine + block bytes into the second line, past what the reader holds of
    // one line; it is still found, and the line's start is still what is shown.
    QTest::newRow("the end of a line longer than is held")
        << "a\n" + QByteArray(int(ContentsReader::kLongLine) + block, 'x') + "needle"
        << "xneedle" << false << 2 << QByteArray(200, 'x');
    // block + 5 line breaks fill a whole read with empty lines, which puts needle on line block +
    // 6.
    QTest::newRow("after a read of nothing but line breaks")
        << QByteArray(block + 5, '\n') + "needle\n"
        << "needle" << false << block + 6 << QByteArray("needle");
    QTest::newRow("no match in many reads")
        << lines + lines + lines << "needle" << false << 0 << QByteArray();
}

void TestContents::blocks() {
    QFETCH(QByteArray, file);
    QFETCH(QString, pattern);
    QFETCH(bool, regex);
    QFETCH(int, line);
    QFETCH(QByteArray, text);
    const ContentsVerdict v = look(file, pattern, {false, regex, false});
    // No row asks for binary search and none is taken as binary, so a zero line always means
    // NoMatch here.
    QCOMPARE(int(v.status), int(line ? ContentsVerdict::Match : ContentsVerdict::NoMatch));
    QCOMPARE(v.lineNumber, line);
    // Expected texts are cut to 200 here, for rows that give a longer line.
    QCOMPARE(QByteArray::fromStdString(v.line), text.left(200));
}

// The fast way of finding a literal finds what PCRE2 finds, on text made of
// few letters (so that near-matches abound), both cases, line breaks and the
// bytes that fold beyond ASCII.
void TestContents::literalsAsPcre2FindsThem() {
    // Seeded, so a failing round repeats identically.
    QRandomGenerator random(7);
    // Letters are picked byte by byte, so the multi-byte sequences in alphabet also appear split,
    // as invalid UTF-8, besides whole.
    const QByteArray alphabet = "abcABC\n \xc5\xbf\xe2\x84\xaaksK";
    for (int round = 0; round < 400; ++round) {
        QByteArray text;
        const int length = int(random.bounded(1, 200));
        for (int i = 0; i < length; ++i) text += alphabet[int(random.bounded(alphabet.size()))];
        QByteArray needle;
        const int n = int(random.bounded(2, 6));
        // Needles take 2 to 5 letters from the ASCII set only.
        for (int i = 0; i < n; ++i) needle += "abcABCks"[random.bounded(8)];
        const QString pattern = QString::fromLatin1(needle);
        for (const bool matchCase : {false, true}) {
            const ContentsOptions o{matchCase, false, false};
            const auto fast = ContentsPattern::compile(pattern, o, nullptr);
            // The last argument false gives the reference pattern that the fast one is compared
            // with.
            const auto slow = ContentsPattern::compile(pattern, o, nullptr, false);
            // Both readers search the same file, so any difference comes from the compiled
            // pattern.
            const QByteArray path = write(text);
            ContentsReader a(fast), b(slow);
            const ContentsVerdict x = a.read(AT_FDCWD, path.constData());
            const ContentsVerdict y = b.read(AT_FDCWD, path.constData());
            const QByteArray what = needle + " in " + text.toPercentEncoding();
            // Status, line number and shown text must all agree; the message gives the needle and
            // the percent-encoded text, so a failure can be reproduced.
            QVERIFY2(x.status == y.status && x.lineNumber == y.lineNumber && x.line == y.line,
                     what.constData());
        }
    }
}

// What every match of a regular expression must hold, read from its text:
// only what is sure, and nothing from a pattern that could change the rules.
void TestContents::requiredLiterals_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QByteArray>("literal");
    QTest::addColumn<bool>("whole"); // the literal is the whole pattern
    const QByteArray none;
    // whole defaults to false, so only rows that pass true expect the literal to be the entire
    // pattern.
    auto row = [](const char* name, const char* pattern, bool matchCase, const QByteArray& literal,
                  bool whole = false) {
        QTest::newRow(name) << QString::fromUtf8(pattern) << matchCase << literal << whole;
    };
    // Of the runs deprecat, ed, ion and since, the longest is chosen.
    row("the longest run", "deprecat(ed|ion) since [0-9]", false, "deprecat");
    row("s folds beyond ASCII", "since", false, "ince");
    row("k folds beyond ASCII", "kbcd", false, "bcd");
    row("not beyond ASCII when case is blind", "éclair", false, "clair");
    row("beyond ASCII when case counts", "éclair", true, "éclair", true);
    row("a plain pattern is a literal", "a\\.b\\.c", true, "a.b.c", true);
    row("an optional character is left", "ab?cdef", true, "cdef");
    row("a repeated one ends the run", "abc+de", true, "abc");
    row("at least once", "xab{2}", true, "xab");
    row("perhaps none", "abcd{0,3}", true, "abc");
    row("a brace that is no quantifier", "abcd{,x}", true, "abc");
    row("groups, classes and escapes end runs", "(a|b)cde[fg]hij\\dklm", true, "cde");
    row("a named group, a POSIX class", "(?<n>x)[[:alpha:]]abcd", true, "abcd");
    // The runs ab and cd are each too short, so no literal is reported.
    row("too short", "ab.cd", true, none);
    row("alternation at the top", "abcd|x", true, none);
    row("a | inside a brace", "abcd{x|y}", true, none);
    row("inline options", "abcd(?i)x", true, none);
    row("lookahead", "abcd(?=x)", true, none);
    row("a verb", "(*CR)abcd", true, none);
    row("quoted text", "abcd\\Qx\\E", true, none);
    row("a possessive quantifier", "abcd\\s++x", true, none);
    row("the subject's end", "abcd\\z", true, none);
    row("a line break that is one with the next", "abcd\\R", true, none);
    // The escaped line break ends one run of abcd and starts another; one of the two four-letter
    // runs is reported.
    row("a line break", "abcd\\nabcd", true, "abcd");
}

void TestContents::requiredLiterals() {
    QFETCH(QString, pattern);
    QFETCH(bool, matchCase);
    QFETCH(QByteArray, literal);
    QFETCH(bool, whole);
    bool isWhole = false;
    const QByteArray text = pattern.toUtf8();
    // The flag is inverted because requiredLiteral takes whether case is ignored.
    QCOMPARE(QByteArray::fromStdString(requiredLiteral(text.toStdString(), !matchCase, &isWhole)),
             literal);
    QCOMPARE(isWhole, whole);
    // Every pattern must also compile as a regex, so the rows that expect none are accepted
    // patterns that simply have no literal.
    QVERIFY(ContentsPattern::compile(pattern, {matchCase, true, false}, nullptr));
}

// A regular expression found by its required literal finds what PCRE2
// alone finds: anchors, lookbehind, quantifiers, case folding beyond ASCII,
// matches that would run past their line, a line with a first hit that does
// not match, and lines across the cut between two reads.
void TestContents::regexesAsPcre2FindsThem() {
    // Each of the 25 patterns is tried with and without match case, 150 rounds each.
    const char* const patterns[] = {
        "abc\\d",     "^abc",    "abc$",         "\\babc\\b",   "(?<=\\s)abc",
        "(?<!x)abc1", "x\\Kabc", "abc|x1",       "(ab|x)abc",   "ab?cab",
        "ab*cabc",    "abc{2}",  "abc{0,1}x",    "éabc",        "abcÉ",
        "sabc",       "abcK",    "abc\\s+x",     "abc(\\s+x)?", "(?<=\\s)abc(\\s*x)?",
        "abc\\s*$",   "abc1",    "x(?<=\\n)abc", "abc.*1$",     "abc\\R$",
    };
    // Unlike the literal test, these pieces are appended whole, so multi-byte letters are never
    // split.
    const char* const pieces[] = {"abc", "ab",     "x", "1", " ", "\n", "é",
                                  "É",   "\u212A", "ſ", "s", "k", "\r"};
    QRandomGenerator random(11);
    auto randomText = [&](int parts) {
        QByteArray text;
        for (int i = 0; i < parts; ++i) text += pieces[random.bounded(int(std::size(pieces)))];
        return text;
    };
    // Crafted: a first hit that does not match and a second that does, a
    // match only at a line's start or end, a match that could run on into
    // the next line, a line break made of two.
    const QByteArray crafted[] = {"abcx\nxx abcy abc1 z\n", "x\nabc1 x\n", "abc\nx abc\n",
                                  "a\nabc\nx\n", "abc\r\nx\n", "abc\r\n\n"};
    // A line of filler, then the text from up to 8 bytes before the end of
    // the first read, so that its first line straddles the cut.
    const QByteArray filler = QByteArray(int(ContentsReader::kBlock) - 100, 'z') + '\n';
    for (const char* pattern : patterns) {
        for (const bool matchCase : {false, true}) {
            const ContentsOptions o{matchCase, true, false};
            const auto fast = ContentsPattern::compile(QString::fromUtf8(pattern), o, nullptr);
            const auto slow =
                ContentsPattern::compile(QString::fromUtf8(pattern), o, nullptr, false);
            QVERIFY(fast && slow);
            ContentsReader a(fast), b(slow);
            // The readers are reused from round to round, so nothing left from one file may change
            // the verdict on the next.
            for (int round = 0; round < 150; ++round) {
                QByteArray text = round < int(std::size(crafted))
                                      ? crafted[round]
                                      : randomText(int(random.bounded(1, 40)));
                // On every tenth round, filler is kBlock - 99 bytes and 92 to 99 y's follow, so
                // the text starts between 7 bytes before the end of the first read and exactly at
                // it; round 0 thus puts crafted[0] behind the filler.
                if (round % 10 == 0)
                    text = filler + QByteArray(92 + int(random.bounded(8)), 'y') + text;
                const QByteArray path = write(text);
                const ContentsVerdict x = a.read(AT_FDCWD, path.constData());
                const ContentsVerdict y = b.read(AT_FDCWD, path.constData());
                // Only the last 200 bytes go into the failure message, leaving out the filler.
                const QByteArray what =
                    pattern + QByteArray(" in ") + text.right(200).toPercentEncoding();
                QVERIFY2(x.status == y.status && x.lineNumber == y.lineNumber && x.line == y.line,
                         what.constData());
            }
        }
    }
    QCOMPARE(look(crafted[0], "abc\\d", {false, true, false}).lineNumber, 2);
}

void TestContents::badPatterns() {
    QString error;
    // As a regex the unclosed group fails with PCRE2's own message; the same text taken as a
    // literal compiles.
    QVERIFY(!ContentsPattern::compile("a(b", {false, true, false}, &error));
    QVERIFY2(error.contains("missing closing parenthesis"), qPrintable(error));
    QVERIFY(ContentsPattern::compile("a(b", {false, false, false}, &error)); // a literal
}

// A FIFO is never waited on, a folder is no file, and a file that cannot be
// opened says why.
void TestContents::onlyRegularFiles() {
    const auto p = ContentsPattern::compile("x", {}, nullptr);
    ContentsReader reader(p);
    const QByteArray fifo = QFile::encodeName(m_dir.filePath("fifo"));
    QVERIFY(::mkfifo(fifo.constData(), 0644) == 0);
    // The FIFO has no writer, so reading it would block; NotRegular is returned instead.
    QCOMPARE(int(reader.read(AT_FDCWD, fifo.constData()).status), int(ContentsVerdict::NotRegular));
    QCOMPARE(int(reader.read(AT_FDCWD, QFile::encodeName(m_dir.path()).constData()).status),
             int(ContentsVerdict::NotRegular));
    const ContentsVerdict missing =
        reader.read(AT_FDCWD, QFile::encodeName(m_dir.filePath("gone")).constData());
    QCOMPARE(int(missing.status), int(ContentsVerdict::Unreadable));
    // err carries the errno of the failed open.
    QCOMPARE(missing.err, ENOENT);
}

void TestContents::stopsBetweenBlocks() {
    const QByteArray path = write(QByteArray(4 * int(ContentsReader::kBlock), 'x'));
    ContentsReader reader(ContentsPattern::compile("needle", {}, nullptr));
    // stop is already set when the read begins, so it returns Stopped; once stop is cleared, the
    // next read covers the whole file.
    std::atomic<bool> stop{true};
    std::atomic<std::int64_t> bytes{0};
    QCOMPARE(int(reader.read(AT_FDCWD, path.constData(), &stop, &bytes).status),
             int(ContentsVerdict::Stopped));
    stop = false;
    QCOMPARE(int(reader.read(AT_FDCWD, path.constData(), &stop, &bytes).status),
             int(ContentsVerdict::NoMatch));
    // bytes is shared by both reads and ends equal to the file's size, 4 * kBlock.
    QCOMPARE(bytes.load(), 4 * std::int64_t(ContentsReader::kBlock));
}

// A file written to while it is read (a log) is read as far as it reached
// when it was opened: the search ends, whatever the writer does.
void TestContents::growingFileEndsWhereItWas() {
    // 64 reads' worth of x, with no needle.
    const qint64 size = 64 * qint64(ContentsReader::kBlock);
    const QByteArray path = write(QByteArray(int(size), 'x'));
    ContentsReader reader(ContentsPattern::compile("needle", {}, nullptr));
    std::atomic<std::int64_t> bytes{0};
    std::atomic<bool> done{false};
    // The writer appends only once bytes is nonzero, so only after the reader has started; it then
    // keeps appending blocks that hold needle until done is set or 30 seconds pass.
    std::thread writer([&] {
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND);
        const QByteArray more = "needle\n" + QByteArray(int(ContentsReader::kBlock), 'y');
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done && std::chrono::steady_clock::now() < until)
            if (bytes > 0 && ::write(fd, more.constData(), size_t(more.size())) < 0) break;
        ::close(fd);
    });
    const ContentsVerdict v = reader.read(AT_FDCWD, path.constData(), nullptr, &bytes);
    done = true;
    writer.join();
    // NoMatch, together with a count equal to the starting size, shows that nothing appended after
    // the open was read, the needle included.
    QCOMPARE(int(v.status), int(ContentsVerdict::NoMatch));
    QCOMPARE(bytes.load(), size);
}

QTEST_GUILESS_MAIN(TestContents)
#include "tst_contents.moc"
