/*
 * Qt Test cases for the search criteria: splitting box text into terms, wrapping terms in
 * wildcards, matching names against patterns, combining the all, none and any term sets, reading
 * sizes, size bounds, the combined criteria value and the date choices. Each check pairs a `_data`
 * slot that builds named rows with a body that fetches those columns and compares the engine's
 * answer. Name checks run twice, once on the decoded QString and once on the bytes from
 * `encodeName`, and both must give the same answer.
 */
#include "platform/platform.h"
#include "engine/criteria.h"

#include <QElapsedTimer>
#include <QtTest>
#include <ctime>

using namespace pelto;

// QtTest calls each `X_data` slot first to build its table, then calls `X` once per row; the slot
// names must pair up exactly for the columns to be found.
class TestCriteria : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nextTerm_data();
    void nextTerm();
    void wrapWildcards_data();
    void wrapWildcards();
    void matcher_data();
    void matcher();
    void pathologicalStars();
    void nameTerms_data();
    void nameTerms();
    void parseSize_data();
    void parseSize();
    void sizeRange_data();
    void sizeRange();
    void searchCriteria_data();
    void searchCriteria();
    void dateChoices_data();
    void dateChoices();
};

// Splitting is on single spaces only: each space ends a term, so "tmp  bak" gives "tmp", "",
// "bak". One trailing space ends the last term and adds nothing, two leave one empty term after
// it, and empty text gives no terms at all.
void TestCriteria::nextTerm_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("terms");
    QTest::newRow("one") << "abc" << QStringList{"abc"};
    QTest::newRow("two") << "read me" << QStringList{"read", "me"};
    QTest::newRow("leading blank") << " a" << QStringList{"", "a"};
    QTest::newRow("one trailing blank") << "a " << QStringList{"a"};
    QTest::newRow("two trailing blanks") << "a  " << QStringList{"a", ""};
    QTest::newRow("double blank") << "tmp  bak" << QStringList{"tmp", "", "bak"};
    QTest::newRow("lone blank") << " " << QStringList{""};
    QTest::newRow("tab is no separator") << "a\tb" << QStringList{"a\tb"};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestCriteria::nextTerm() {
    QFETCH(QString, text);
    QFETCH(QStringList, terms);
    QCOMPARE(splitTerms(text), terms);
    // Empty text has no first term, so only non-empty rows also step through `NextTerm`.
    if (!text.isEmpty()) {
        QString copy = text;
        // `NextTerm` returns the text before the first space and leaves the rest in `copy`. For
        // "read me" it returns "read" and leaves "me"; with no space it returns everything and
        // leaves `copy` empty.
        const QString first = NextTerm(copy);
        QCOMPARE(first, terms.value(0));
        QCOMPARE(copy, text.indexOf(' ') >= 0 ? text.mid(text.indexOf(' ') + 1) : QString());
    }
}

// A star is added only on a side that lacks one: "*.txt" gains only the trailing star, a lone "*"
// stays as it is, and an empty term becomes "**", which matches any name.
void TestCriteria::wrapWildcards_data() {
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("wrapped");
    QTest::newRow("plain") << "abc"
                           << "*abc*";
    QTest::newRow("leading star") << "*.txt"
                                  << "*.txt*";
    QTest::newRow("trailing star") << "abc*"
                                   << "*abc*";
    QTest::newRow("star") << "*"
                          << "*";
    QTest::newRow("empty") << ""
                           << "**";
    QTest::newRow("question") << "?"
                              << "*?*";
}

void TestCriteria::wrapWildcards() {
    QFETCH(QString, term);
    QFETCH(QString, wrapped);
    QCOMPARE(WrapWildcards(term), wrapped);
}

// A pattern must cover the whole name, so "abc" does not match "abcd". Only `*` and `?` are
// special, and brackets are literal characters. Case folding is full: one sharp s matches "ss"
// either way, yet `?` still counts it as a single character, and an astral character is also one
// character. Dotless i does not fold to i.
void TestCriteria::matcher_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("match");
    QTest::newRow("whole name") << "abc"
                                << "abc" << true;
    QTest::newRow("not a prefix") << "abcd"
                                  << "abc" << false;
    QTest::newRow("star any run") << "notes.txt.bak"
                                  << "*.txt*" << true;
    QTest::newRow("star empty run") << "abc"
                                    << "a*bc" << true;
    QTest::newRow("question one") << "abc"
                                  << "a?c" << true;
    QTest::newRow("question not zero") << "ac"
                                       << "a?c" << false;
    QTest::newRow("case ascii") << "README.TXT"
                                << "*read*" << true;
    QTest::newRow("double star empty name") << ""
                                            << "**" << true;
    QTest::newRow("question empty name") << ""
                                         << "*?*" << false;
    QTest::newRow("e acute") << QString::fromUtf8("ÉTÉ") << QString::fromUtf8("*été*") << true;
    QTest::newRow("sharp s folds to ss") << "STRASSE" << QString::fromUtf8("*straße*") << true;
    QTest::newRow("ss matches sharp s") << QString::fromUtf8("Straße") << "*STRASSE*" << true;
    QTest::newRow("capital sharp s") << QString::fromUtf8("GROẞ") << "*gross*" << true;
    QTest::newRow("question is one sharp s") << QString::fromUtf8("straße") << "stra?e" << true;
    QTest::newRow("final sigma") << QString::fromUtf8("ΟΔΟΣ") << QString::fromUtf8("*οδος*")
                                 << true;
    QTest::newRow("kelvin sign") << QString::fromUtf8("\u212Aelvin") << "kelvin" << true;
    QTest::newRow("long s") << QString::fromUtf8("\u017Fun") << "SUN" << true;
    QTest::newRow("dotless i stays") << QString::fromUtf8("ı") << "i" << false;
    QTest::newRow("cyrillic") << QString::fromUtf8("Привет") << QString::fromUtf8("*ПРИВЕТ*")
                              << true;
    QTest::newRow("astral") << QString::fromUtf8("a😀b") << "a?b" << true;
    QTest::newRow("deseret case") << QString::fromUtf8("\U00010400")
                                  << QString::fromUtf8("\U00010428") << true;
    QTest::newRow("tab is literal") << "a\tb"
                                    << "*a\tb*" << true;
    QTest::newRow("bracket literal") << "[a]"
                                     << "[a]" << true;
    QTest::newRow("no brackets as sets") << "a"
                                         << "[a]" << false;
    // A name byte that `decodeName` keeps escaped is matched by `?` as one character, and
    // literally only by the same escaped byte. It does not match a similar-looking decoded
    // character.
    QTest::newRow("escaped byte") << decodeName(QByteArray("caf\xe9")) << "caf?" << true;
    QTest::newRow("escaped byte literal")
        << decodeName(QByteArray("caf\xe9")) << decodeName(QByteArray("*\xe9*")) << true;
    QTest::newRow("escaped byte is not e acute")
        << decodeName(QByteArray("caf\xe9")) << QString::fromUtf8("*é*") << false;
}

void TestCriteria::matcher() {
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    QFETCH(bool, match);
    QCOMPARE(Pattern(pattern).matches(name), match);
    // The listing's bytes give the same answer as the decoded name.
    const QByteArray bytes = encodeName(name);
    // The byte path must agree with the QString path on every row, including the folding rows.
    QCOMPARE(Pattern(pattern).matchesBytes(bytes.constData(), bytes.size()), match);
}

// There are 200 `*a` pairs and a final `*b` against 20000 letters. A matcher that retried every
// split point of every star would never finish, so only the 5-second bound on wall time is
// asserted.
void TestCriteria::pathologicalStars() {
    // Many stars against a long name that almost matches: no blow-up.
    const QString name = QString(20000, 'a');
    QString pattern;
    for (int i = 0; i < 200; ++i) pattern += QStringLiteral("*a");
    pattern += QStringLiteral("*b");
    QElapsedTimer t;
    t.start();
    QVERIFY(!Pattern(pattern).matches(name));
    // Adding the closing 'b' must still match, so the quick rejection above is not a matcher that
    // rejects everything.
    QVERIFY(Pattern(pattern).matches(name + 'b'));
    // The same shape with a non-ASCII letter holds the case-folding path to the same time bound.
    QVERIFY(!Pattern(QString::fromUtf8("*ä").repeated(200) + "*b")
                 .matches(QString::fromUtf8("ä").repeated(20000)));
    QVERIFY2(t.elapsed() < 5000, "matching took exponential time");
}

// `all` needs every term to match, `none` rejects a name if any term matches, and `any` needs at
// least one match. Each term is wrapped, so it matches anywhere in the name. An empty term from
// doubled or lone blanks becomes "**", which matches every name: in `all` or `any` it passes
// everything, and in `none` it rejects everything.
void TestCriteria::nameTerms_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("all");
    QTest::addColumn<QString>("none");
    QTest::addColumn<QString>("any");
    QTest::addColumn<bool>("pass");
    QTest::newRow("all empty") << "x"
                               << ""
                               << ""
                               << "" << true;
    QTest::newRow("read me both") << "README.TXT"
                                  << "read me"
                                  << ""
                                  << "" << true;
    QTest::newRow("read me missing") << "notes.txt"
                                     << "read me"
                                     << ""
                                     << "" << false;
    QTest::newRow("read me any order") << "me-read"
                                       << "read me"
                                       << ""
                                       << "" << true;
    QTest::newRow("any jpg") << "photo.JPG"
                             << ""
                             << ""
                             << "jpg png" << true;
    QTest::newRow("any none") << "photo.gif"
                              << ""
                              << ""
                              << "jpg png" << false;
    QTest::newRow("none double blank") << "anything"
                                       << ""
                                       << "tmp  bak"
                                       << "" << false;
    QTest::newRow("none plain") << "a.tmp"
                                << ""
                                << "tmp bak"
                                << "" << false;
    QTest::newRow("none passes") << "a.txt"
                                 << ""
                                 << "tmp bak"
                                 << "" << true;
    QTest::newRow("lone blank all") << "x"
                                    << " "
                                    << ""
                                    << "" << true;
    QTest::newRow("lone blank none") << "x"
                                     << ""
                                     << " "
                                     << "" << false;
    QTest::newRow("lone blank any") << "x"
                                    << ""
                                    << ""
                                    << " " << true;
    QTest::newRow("star txt") << "notes.txt.bak"
                              << "*.txt"
                              << ""
                              << "" << true;
    QTest::newRow("question all") << "x"
                                  << "?"
                                  << ""
                                  << "" << true;
    // A failing `all` rejects the name even though `any` would pass it.
    QTest::newRow("all fails before any") << "photo.jpg"
                                          << "zzz"
                                          << ""
                                          << "jpg" << false;
    // A `none` match rejects the name even though `any` matches too.
    QTest::newRow("none wins over any") << "photo.jpg"
                                        << ""
                                        << "photo"
                                        << "jpg" << false;
    QTest::newRow("root path") << "/data/"
                               << "data"
                               << ""
                               << "" << true;
    // "zzz  " splits into "zzz" and "", and the empty term lets `any` pass any name.
    QTest::newRow("trailing two blanks any") << "x"
                                             << ""
                                             << ""
                                             << "zzz  " << true;
}

void TestCriteria::nameTerms() {
    QFETCH(QString, name);
    QFETCH(QString, all);
    QFETCH(QString, none);
    QFETCH(QString, any);
    QFETCH(bool, pass);
    // The three texts are given in the order all, none, any.
    const NameTerms terms(all, none, any);
    QCOMPARE(terms.passes(name), pass);
    const QByteArray bytes = encodeName(name);
    QCOMPARE(terms.passesBytes(bytes.constData(), bytes.size()), pass);
}

// Blanks anywhere are skipped, and the number stops at the first character that cannot continue
// it. A comma or a second point ends it, and a lone `e` is dropped. A unit letter K, M or G, with
// an optional B, multiplies by 1024, 1024² or 1024³, but only when it ends the text. So "10 KB."
// stays 10, and "5KG" uses G: 5 × 1073741824 = 5368709120. Text with no digits gives 0.
void TestCriteria::parseSize_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("bytes");
    QTest::newRow("plain") << "100" << 100.0;
    QTest::newRow("2g") << "2g" << 2147483648.0;
    QTest::newRow("1.5 mb") << "1.5 mb" << 1572864.0;
    QTest::newRow("1.5M") << "1.5M" << 1572864.0;
    QTest::newRow("k alone") << "k" << 0.0;
    QTest::newRow("abc") << "abc" << 0.0;
    QTest::newRow("comma ends number") << "1,000" << 1.0;
    QTest::newRow("10 kb") << "10 kb" << 10240.0;
    QTest::newRow("unit only at the end") << "10 KB." << 10.0;
    QTest::newRow("5B") << "5B" << 5.0;
    // The fraction is kept: 1.1 × 1024 = 1126.4, not rounded.
    QTest::newRow("1.1k") << "1.1k" << 1126.4;
    QTest::newRow("exponent") << "1e3" << 1000.0;
    QTest::newRow("exponent with unit") << "2E1K" << 20480.0;
    QTest::newRow("negative exponent") << "5e-1" << 0.5;
    QTest::newRow("bare e") << "7e" << 7.0;
    QTest::newRow("sign minus") << "-2k" << -2048.0;
    QTest::newRow("sign plus") << "+3" << 3.0;
    QTest::newRow("blanks inside") << " 1 0 0 " << 100.0;
    QTest::newRow("blank") << " " << 0.0;
    QTest::newRow("leading point") << ".5k" << 512.0;
    QTest::newRow("GB") << "1GB" << 1073741824.0;
    QTest::newRow("KG ends in G") << "5KG" << 5368709120.0;
    // An exponent past double's range gives infinity rather than a failure.
    QTest::newRow("huge") << "1e400" << std::numeric_limits<double>::infinity();
    QTest::newRow("second point ends") << "1.2.3" << 1.2;
}

void TestCriteria::parseSize() {
    QFETCH(QString, text);
    QFETCH(double, bytes);
    QCOMPARE(ParseSize(text), bytes);
}

// Both bounds are inclusive and an empty box means no bound. A box of only blanks parses to 0, so
// a max of " " lets only empty files through. A min of "abc" also parses to 0 and so passes every
// size.
void TestCriteria::sizeRange_data() {
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::addColumn<quint64>("size");
    QTest::addColumn<bool>("pass");
    QTest::newRow("no bounds") << ""
                               << "" << quint64(123) << true;
    QTest::newRow("min at bound") << "1k"
                                  << "" << quint64(1024) << true;
    QTest::newRow("min below") << "1k"
                               << "" << quint64(1023) << false;
    QTest::newRow("max at bound") << ""
                                  << "1k" << quint64(1024) << true;
    QTest::newRow("max above") << ""
                               << "1k" << quint64(1025) << false;
    // A min above the max leaves no size that can pass.
    QTest::newRow("crossed bounds") << "2k"
                                    << "1k" << quint64(1500) << false;
    QTest::newRow("blank max means 0") << ""
                                       << " " << quint64(1) << false;
    QTest::newRow("blank max empty file") << ""
                                          << " " << quint64(0) << true;
    QTest::newRow("no number min") << "abc"
                                   << "" << quint64(0) << true;
    // The bound of 4 × 1024³ and the size both exceed 32 bits, so the comparison must be done in
    // 64 bits.
    QTest::newRow("64-bit size") << "4g"
                                 << "" << quint64(5000000000ULL) << true;
    // The bound is 1126.4, so 1126 bytes falls below it.
    QTest::newRow("fraction") << "1.1k"
                              << "" << quint64(1126) << false;
}

void TestCriteria::sizeRange() {
    QFETCH(QString, min);
    QFETCH(QString, max);
    QFETCH(quint64, size);
    QFETCH(bool, pass);
    const SizeRange range(min, max);
    QCOMPARE(range.passes(EntryMetadata{size}), pass);
    // `given()` only checks whether the texts are empty, so a box holding just a blank still
    // counts as a given bound.
    QCOMPARE(range.given(), !min.isEmpty() || !max.isEmpty());
}

void TestCriteria::searchCriteria_data() {
    // The criteria as one value, read from the window's five boxes: the
    // name step, then the metadata step; an entry that could not be looked
    // up (size -1) passes only when no constraint needs its metadata.
    QTest::addColumn<QString>("all");
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("pass");
    QTest::addColumn<int>("needs");
    // `needs()` is Name while only name terms are set, and Metadata once a size bound is given.
    const int name = int(Needs::Name), metadata = int(Needs::Metadata);
    QTest::newRow("nothing given") << "" << "" << "" << "a" << qint64(5) << true << name;
    QTest::newRow("name fails") << "report" << "" << "" << "a.txt" << qint64(5) << false << name;
    QTest::newRow("name passes, no bounds, not looked up")
        << "report" << "" << "" << "Report.pdf" << qint64(-1) << true << name;
    QTest::newRow("within bounds") << "txt" << "1k" << "2k" << "a.txt" << qint64(1500) << true
                                   << metadata;
    QTest::newRow("name passes, size fails")
        << "txt" << "1k" << "" << "a.txt" << qint64(1000) << false << metadata;
    QTest::newRow("size passes, name fails")
        << "pdf" << "" << "2k" << "a.txt" << qint64(1000) << false << metadata;
    QTest::newRow("a bound and no lookup") << "" << "" << "1k" << "a" << qint64(-1) << false
                                           << metadata;
    QTest::newRow("a box of blanks is a bound of 0")
        << "" << " " << "" << "a" << qint64(-1) << false << metadata;
}

void TestCriteria::searchCriteria() {
    QFETCH(QString, all);
    QFETCH(QString, min);
    QFETCH(QString, max);
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(bool, pass);
    QFETCH(int, needs);
    const SearchCriteria c = SearchCriteria::fromTexts(all, {}, {}, min, max);
    QCOMPARE(int(c.needs()), needs);
    // A negative size passes nullptr to `passesMetadata`, as for a failed lookup. The clamp to 0
    // only keeps the quint64 conversion from wrapping around.
    const EntryMetadata meta{quint64(std::max<qint64>(size, 0))};
    const QByteArray bytes = encodeName(name);
    // `&&` stops at a failing name, so the metadata step runs only for names that pass, in the
    // same order as the search.
    QCOMPARE(c.passesName(name) && c.passesMetadata(size < 0 ? nullptr : &meta), pass);
    QCOMPARE(c.passesNameBytes(bytes.constData(), bytes.size()) &&
                 c.passesMetadata(size < 0 ? nullptr : &meta),
             pass);
}

// The window's date choices in a zone with summer time, on the day the
// clocks go forward (2001-03-25 in Helsinki, 03:00 to 04:00: a day of 23
// hours), at 10:00 that day: what passes at each edge.
namespace {
constexpr qint64 kMidnight = 985471200; // 2001-03-25T00:00:00+02:00
constexpr qint64 kNow = 985503600;      // 2001-03-25T10:00:00+03:00
// The day of the clock change has only 23 hours, so the next local midnight is 23 × 3600 seconds
// after `kMidnight`, not `kDay`.
constexpr qint64 kNextMidnight = kMidnight + 23 * 3600;
// The "last N days" choices count fixed 24-hour spans back from `kNow`, so they use `kDay` and not
// calendar days.
constexpr qint64 kDay = 86400;
} // namespace

// Today starts at local midnight. Last N days starts at `kNow - N * kDay`, inclusive. A range runs
// from the start of `from`'s day to the end of `to`'s day, and either end may be left open. With
// no constraint, `kNoTime` and negative times pass too; with one, `kNoTime` fails.
void TestCriteria::dateChoices_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QList<qint64>>("passing");
    QTest::addColumn<QList<qint64>>("failing");
    const QDate day(2001, 3, 25);
    QTest::newRow("any time") << int(DateChoice::AnyTime) << QDate() << QDate()
                              << QList<qint64>{kNoTime, -315619200, 0, 4102444800}
                              << QList<qint64>{};
    QTest::newRow("today: from local midnight")
        << int(DateChoice::Today) << QDate() << QDate()
        << QList<qint64>{kMidnight, kNow, 4102444800} << QList<qint64>{kMidnight - 1, kNoTime};
    QTest::newRow("last 7 days: 7 x 24 h")
        << int(DateChoice::Last7Days) << QDate() << QDate() << QList<qint64>{kNow - 7 * kDay}
        << QList<qint64>{kNow - 7 * kDay - 1};
    QTest::newRow("last 30 days") << int(DateChoice::Last30Days) << QDate() << QDate()
                                  << QList<qint64>{kNow - 30 * kDay}
                                  << QList<qint64>{kNow - 30 * kDay - 1};
    QTest::newRow("last 365 days")
        << int(DateChoice::Last365Days) << QDate() << QDate() << QList<qint64>{kNow - 365 * kDay}
        << QList<qint64>{kNow - 365 * kDay - 1, -315619200};
    // The 23-hour day passes whole: from its first second up to one second before the next
    // midnight.
    QTest::newRow("one day, its 23 hours whole")
        << int(DateChoice::Range) << day << day << QList<qint64>{kMidnight, kNextMidnight - 1}
        << QList<qint64>{kMidnight - 1, kNextMidnight, kNoTime};
    QTest::newRow("up to a day, before 1970 too")
        << int(DateChoice::Range) << QDate() << day.addDays(-1)
        << QList<qint64>{kMidnight - 1, -315619200} << QList<qint64>{kMidnight};
    QTest::newRow("from a day on")
        << int(DateChoice::Range) << day << QDate() << QList<qint64>{kMidnight, 4102444800}
        << QList<qint64>{kMidnight - 1};
    QTest::newRow("no dates: any time") << int(DateChoice::Range) << QDate() << QDate()
                                        << QList<qint64>{kNoTime, 0} << QList<qint64>{};
}

void TestCriteria::dateChoices() {
    QFETCH(int, choice);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QList<qint64>, passing);
    QFETCH(QList<qint64>, failing);
    // The zone is set before `dateRangeOf` is called so that local midnight falls in this zone.
    // `tzset` makes the C library read `TZ` again; without it, an earlier zone could still apply.
    qputenv("TZ", "Europe/Helsinki");
    ::tzset();
    SearchCriteria c = SearchCriteria::fromTexts({}, {}, {}, {}, {});
    // The date range is set directly on criteria built from five empty texts, so no name or size
    // term affects the result.
    c.modified = dateRangeOf(DateChoice(choice), kNow, from, to);
    // Metadata is needed exactly when some time fails, which in these rows is the same as the
    // choice adding a constraint.
    QCOMPARE(c.needs(), failing.isEmpty() ? Needs::Name : Needs::Metadata);
    for (const qint64 t : passing) {
        // The size is 0 and only the modified time varies.
        const EntryMetadata m{0, t};
        // Files and folders must be judged alike by the date range.
        QVERIFY2(c.passesMetadata(&m) && c.passesFolderMetadata(&m),
                 qPrintable(QString::number(t)));
    }
    for (const qint64 t : failing) {
        const EntryMetadata m{0, t};
        QVERIFY2(!c.passesMetadata(&m) && !c.passesFolderMetadata(&m),
                 qPrintable(QString::number(t)));
    }
    // A time that could not be read: as a lookup that failed.
    QCOMPARE(c.passesMetadata(nullptr), failing.isEmpty());
}

// `QTEST_GUILESS_MAIN` runs under QCoreApplication: the criteria checks need no widgets.
QTEST_GUILESS_MAIN(TestCriteria)
#include "tst_criteria.moc"
