/*
 * Turns the search form's texts into matchers. Name texts are split at spaces into terms, each
 * term is wrapped in stars and compiled into a Pattern. A Pattern folds its characters by full
 * Unicode case folding and matches a whole name: through ASCII fast paths (substring or byte glob)
 * when both sides are ASCII, else by folding the name and running wholeMatch. NameTerms combines
 * the patterns into all, none and any lists. Sizes and dates become numeric ranges, and
 * SearchCriteria::needs takes the largest Needs of the constraints given.
 */
#include "engine/criteria.h"

#include "platform/platform.h"

#include <QDateTime>
#include <QVarLengthArray>
#include <algorithm>
#include <charconv>

namespace pelto {

// ---------------------------------------------------------------- the operations

QString NextTerm(QString& text) {
    // Splits at the first single space only, so two spaces in a row give an empty term: "a  b"
    // yields "a", then "", then "b".
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    QString term;
    if (blank >= 0) {
        term = text.left(blank);
        text.remove(0, blank + 1);
    } else {
        term = text;
        text.clear();
    }
    return term;
}

// "foo", "*foo" and "foo*" all become "*foo*"; an empty term becomes "**", which the Pattern
// constructor collapses to one star that matches every name.
QString WrapWildcards(const QString& term) {
    QString wrapped = term;
    if (!term.startsWith(QLatin1Char('*'))) wrapped.prepend(QLatin1Char('*'));
    if (!term.endsWith(QLatin1Char('*'))) wrapped.append(QLatin1Char('*'));
    return wrapped;
}

// A trailing space adds no term, since the loop stops once the copy is empty; a leading space adds
// an empty one first.
QStringList splitTerms(const QString& text) {
    QStringList terms;
    QString copy = text;
    while (!copy.isEmpty()) terms.append(NextTerm(copy));
    return terms;
}

double ParseSize(QStringView text) {
    const QString upper = text.toString().toUpper();
    // The number at the start: blanks anywhere are passed over, a sign, digits
    // with a fraction after a period, an exponent; the first character that
    // cannot go on ends it.
    std::string number;
    // `digits` counts only the digits before an exponent, `expDigits` those after it; a number
    // needs the former to have a value at all.
    bool digits = false, point = false, exponent = false, expDigits = false;
    qsizetype i = 0;
    const qsizetype n = upper.size();
    auto blank = [](char16_t c) { return c == ' ' || c == '\t' || c == '\n'; };
    while (i < n && blank(upper[i].unicode())) ++i;
    // A '+' is dropped rather than copied because std::from_chars does not accept a leading plus
    // sign.
    if (i < n && (upper[i] == QLatin1Char('+') || upper[i] == QLatin1Char('-'))) {
        if (upper[i] == QLatin1Char('-')) number += '-';
        ++i;
    }
    size_t expAt = 0;
    for (; i < n; ++i) {
        const char16_t c = upper[i].unicode();
        // Blanks inside the number are passed over, so "1 000" reads as 1000.
        if (blank(c)) continue;
        if (c >= '0' && c <= '9') {
            number += char(c);
            (exponent ? expDigits : digits) = true;
        } else if (c == '.' && !point && !exponent) {
            number += '.';
            point = true;
        } else if (c == 'E' && !exponent && digits) {
            expAt = number.size();
            number += 'e';
            exponent = true;
            if (i + 1 < n &&
                (upper[i + 1] == QLatin1Char('+') || upper[i + 1] == QLatin1Char('-'))) {
                number += char(upper[i + 1].unicode());
                ++i;
            }
        } else {
            break;
        }
    }
    // "1e" or "1e+" has `expAt` 1, so the text is cut back to "1".
    if (exponent && !expDigits) number.resize(expAt); // "1e" reads as 1
    double value = 0;
    // Without a digit ("", "-", ".") the value stays 0, and any unit multiplies that 0.
    if (digits) {
        const char *b = number.data(), *e = b + number.size();
        auto r = std::from_chars(b, e, value);
        if (r.ec == std::errc::result_out_of_range) {
            // Past the range of a double: as large or as small as it gets.
            const bool negative = number[0] == '-';
            // "1e400" becomes infinity and "-1e-400" becomes -0.0: only a negative exponent marks
            // the tiny case.
            const bool tiny = exponent && number.find("e-") != std::string::npos;
            value = tiny ? (negative ? -0.0 : 0.0)
                         : (negative ? -std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::infinity());
        } else if (r.ec != std::errc()) {
            value = 0;
        }
    }
    auto endsWith = [&upper](const char* s) { return upper.endsWith(QLatin1StringView(s)); };
    // The unit is read from the very end of the whole text, not from what follows the number. "1.5
    // MB" gives 1.5 * 1048576 = 1572864, but "1 KB " with a trailing blank ends in a blank and
    // stays 1.
    if (endsWith("G") || endsWith("GB")) return value * 1073741824.0;
    if (endsWith("M") || endsWith("MB")) return value * 1048576.0;
    if (endsWith("K") || endsWith("KB")) return value * 1024.0;
    return value;
}

// ---------------------------------------------------------------- folding

namespace {

// Each entry holds what one code point folds to, up to three code points, with unused slots zero.
struct FoldEntry {
    char32_t cp;
    char32_t to[3];
};
// std::lower_bound in foldCodePoint needs these entries in ascending order of `cp`.
const FoldEntry kFold[] = {
#include "engine/casefold.inc"
};

// Full case folding of one code point; returns how many it folds to.
inline int foldCodePoint(char32_t c, char32_t out[3]) {
    if (c < 0x80) {
        // The subtraction is unsigned, so anything below 'A' wraps to a large value and is left
        // alone; 'A'..'Z' map to 'a'..'z'.
        out[0] = (c - 'A' < 26u) ? c + 32 : c;
        return 1;
    }
    const FoldEntry* end = kFold + std::size(kFold);
    const FoldEntry* it =
        std::lower_bound(kFold, end, c, [](const FoldEntry& e, char32_t v) { return e.cp < v; });
    // A code point absent from the table folds to itself.
    if (it == end || it->cp != c) {
        out[0] = c;
        return 1;
    }
    int k = 0;
    while (k < 3 && it->to[k]) {
        out[k] = it->to[k];
        ++k;
    }
    return k;
}

template <typename Ch> inline Ch lowerAscii(Ch c) {
    // Same unsigned trick; a negative signed char converts to a huge unsigned value and is kept as
    // it is.
    return (unsigned(c) - 'A' < 26u) ? Ch(c + 32) : c;
}

// A name folded for matching: its folded code points, and where each of its
// own characters begins among them (the last entry marks the end).
using Folded = QVarLengthArray<char32_t, 256>;
using Starts = QVarLengthArray<bool, 257>;

// Appends one Starts flag per folded code point, true only on the first. A character folding to
// two code points adds true, false, which marks where the original character began.
void appendFolded(char32_t cp, Folded& f, Starts& s) {
    char32_t out[3];
    const int k = foldCodePoint(cp, out);
    for (int j = 0; j < k; ++j) {
        f.append(out[j]);
        s.append(j == 0);
    }
}

void foldName(QStringView name, Folded& f, Starts& s) {
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = name[i].unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < n && name[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(char16_t(cp), name[i + 1].unicode());
            ++i;
        }
        appendFolded(cp, f, s);
    }
    // The closing true marks the end, so that an Any step in matchFolded stops at `n` instead of
    // running past the name.
    s.append(true);
}

void foldName(const char* name, qsizetype n, Folded& f, Starts& s) {
    // Decodes the bytes into code points, then folds and marks starts exactly as the QStringView
    // overload does.
    for (qsizetype i = 0; i < n;) appendFolded(nextCodePoint(name, n, i), f, s);
    s.append(true);
}

template <typename Ch> bool isAscii(const Ch* s, qsizetype n) {
    for (qsizetype i = 0; i < n; ++i)
        if (static_cast<std::make_unsigned_t<Ch>>(s[i]) >= 0x80) return false;
    return true;
}

// Case-blind search of a folded ASCII literal in an ASCII name.
template <typename Ch> bool containsAscii(const Ch* name, qsizetype n, const std::string& lit) {
    // An empty literal is contained in every name.
    const qsizetype m = qsizetype(lit.size());
    if (m == 0) return true;
    const char first = lit[0];
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (char(lowerAscii(name[i])) != first) continue;
        qsizetype j = 1;
        while (j < m && char(lowerAscii(name[i + j])) == lit[size_t(j)]) ++j;
        if (j == m) return true;
    }
    return false;
}

// Whole-name matching, the one loop for every kind of pattern: `star(p)`
// tells whether the pattern's token p is a star, `one(p, i)` matches token p
// at the name's position i and gives the position after it (or -1). After a
// mismatch only the last star is stretched, which is enough for whole-name
// matching: no blow-up, however many stars.
template <typename Star, typename One>
bool wholeMatch(qsizetype n, qsizetype m, Star star, One one) {
    // `starP`/`starI` remember the last star and the name position it currently stops before.
    // Tracing "*b" on "ab": the star is taken, 'b' fails on 'a', the star absorbs 'a', then 'b'
    // matches and both ends are reached.
    qsizetype p = 0, i = 0, starP = -1, starI = 0;
    while (i < n || p < m) {
        if (p < m) {
            if (star(p)) {
                starP = p++;
                starI = i;
                continue;
            }
            if (i < n) {
                const qsizetype next = one(p, i);
                if (next >= 0) {
                    ++p;
                    i = next;
                    continue;
                }
            }
        }
        // Retry after the last star with it covering one more character; once no star is left to
        // stretch, or the name is used up, the match fails.
        if (starP >= 0 && starI < n) {
            i = ++starI;
            p = starP + 1;
            continue;
        }
        return false;
    }
    return true;
}

// An ASCII pattern ('*' and '?' as wildcards, the rest folded) against an
// ASCII name.
template <typename Ch> bool globAscii(const Ch* name, qsizetype n, const std::string& pat) {
    return wholeMatch(
        n, qsizetype(pat.size()), [&pat](qsizetype p) { return pat[size_t(p)] == '*'; },
        [&pat, name](qsizetype p, qsizetype i) -> qsizetype {
            const char t = pat[size_t(p)];
            // '?' takes exactly one byte, which is one character since both sides are ASCII.
            return t == '?' || char(lowerAscii(name[i])) == t ? i + 1 : -1;
        });
}

} // namespace

// ---------------------------------------------------------------- patterns

Pattern::Pattern(QStringView pattern) {
    Folded f;
    Starts s;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = pattern[i].unicode();
        // A surrogate pair is joined into one code point so that '?' and folding see whole
        // characters.
        if (QChar::isHighSurrogate(cp) && i + 1 < n && pattern[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(char16_t(cp), pattern[i + 1].unicode());
            ++i;
        }
        if (cp == '*') {
            // A run of stars collapses to one Star token; "**" thus leaves a single Star.
            if (m_tokens.empty() || m_tokens.back() != Star) m_tokens.push_back(Star);
        } else if (cp == '?') {
            m_tokens.push_back(Any);
        } else {
            char32_t out[3];
            const int k = foldCodePoint(cp, out);
            // A literal may fold into several tokens, e.g. one that folds to two code points.
            for (int j = 0; j < k; ++j) m_tokens.push_back(out[j]);
        }
    }
    bool inner = false; // '?' anywhere, or a star between the ends
    for (size_t i = 0; i < m_tokens.size(); ++i) {
        const char32_t t = m_tokens[i];
        if (t == Any || (t == Star && i != 0 && i + 1 != m_tokens.size())) inner = true;
        // Any literal token at 0x80 or above turns off the ASCII paths for this pattern.
        if (t != Star && t != Any && t >= 0x80) m_ascii = false;
    }
    // "*" gives Everything and "*foo*" gives AsciiSubstring with literal "foo". "*foo" or "a?b"
    // give General, where m_asciiTokens keeps the byte form "a?b" for globAscii.
    if (m_tokens.size() == 1 && m_tokens[0] == Star) {
        m_kind = Everything;
    } else if (m_ascii && !inner && m_tokens.size() >= 2 && m_tokens.front() == Star &&
               m_tokens.back() == Star) {
        m_kind = AsciiSubstring;
        for (size_t i = 1; i + 1 < m_tokens.size(); ++i) m_literal += char(m_tokens[i]);
    } else {
        m_kind = General;
        if (m_ascii) {
            for (char32_t t : m_tokens) m_asciiTokens += t == Star ? '*' : t == Any ? '?' : char(t);
        }
    }
}

bool Pattern::matchFolded(const char32_t* name, const bool* starts, qsizetype n) const {
    return wholeMatch(
        n, qsizetype(m_tokens.size()), [this](qsizetype p) { return m_tokens[size_t(p)] == Star; },
        [this, name, starts](qsizetype p, qsizetype i) -> qsizetype {
            const char32_t t = m_tokens[size_t(p)];
            // A literal token compares against one folded code point of the name.
            if (t != Any) return name[i] == t ? i + 1 : -1;
            // One of the name's own characters, whatever it folds to.
            if (!starts[i]) return -1;
            // Any consumes one original character of the name, whatever it folded into: it has to
            // start at a character start, then skips to the next one. A name character folding to
            // two code points (true, false) is covered entirely by a single '?'.
            do ++i;
            while (!starts[i]);
            return i;
        });
}

bool Pattern::matches(QStringView name) const {
    if (m_kind == Everything) return true;
    const char16_t* s = name.utf16();
    const qsizetype n = name.size();
    // When both sides are ASCII, folding is just lowering, so the name need not be folded into
    // buffers.
    if (m_ascii && isAscii(s, n)) {
        if (m_kind == AsciiSubstring) return containsAscii(s, n, m_literal);
        return globAscii(s, n, m_asciiTokens);
    }
    Folded f;
    Starts st;
    foldName(name, f, st);
    return matchFolded(f.constData(), st.constData(), f.size());
}

bool Pattern::matchesBytes(const char* name, qsizetype n) const {
    if (m_kind == Everything) return true;
    if (m_ascii && isAscii(name, n)) {
        if (m_kind == AsciiSubstring) return containsAscii(name, n, m_literal);
        return globAscii(name, n, m_asciiTokens);
    }
    Folded f;
    Starts st;
    foldName(name, n, f, st);
    return matchFolded(f.constData(), st.constData(), f.size());
}

// ---------------------------------------------------------------- the constraints

NameTerms::NameTerms(const QString& allText, const QString& noneText, const QString& anyText) {
    // An empty term, from doubled or leading spaces, becomes a pattern matching every name.
    for (const QString& t : splitTerms(allText)) m_all.emplace_back(WrapWildcards(t));
    for (const QString& t : splitTerms(noneText)) m_none.emplace_back(WrapWildcards(t));
    for (const QString& t : splitTerms(anyText)) m_any.emplace_back(WrapWildcards(t));
    // Decided by the raw text, so an any-text of only spaces still counts as given, with one
    // everything-pattern.
    m_anyGiven = !anyText.isEmpty();
}

// Every all-pattern must match and no none-pattern may. When an any-text was given, at least one
// any-pattern must match too. Empty lists impose nothing.
template <typename F> bool NameTerms::evaluate(F&& match) const {
    for (const Pattern& p : m_all)
        if (!match(p)) return false;
    for (const Pattern& p : m_none)
        if (match(p)) return false;
    if (!m_anyGiven) return true;
    for (const Pattern& p : m_any)
        if (match(p)) return true;
    return false;
}

bool NameTerms::passes(QStringView name) const {
    return evaluate([name](const Pattern& p) { return p.matches(name); });
}

bool NameTerms::passesBytes(const char* name, qsizetype length) const {
    return evaluate([name, length](const Pattern& p) { return p.matchesBytes(name, length); });
}

// An empty text means no bound on that side; its value is then left at 0 and unused.
SizeRange::SizeRange(const QString& minText, const QString& maxText)
    : m_hasMin(!minText.isEmpty()), m_hasMax(!maxText.isEmpty()),
      m_min(m_hasMin ? ParseSize(minText) : 0), m_max(m_hasMax ? ParseSize(maxText) : 0) {}

DateRange DateRange::between(std::int64_t from, std::int64_t to) {
    DateRange r;
    r.m_from = from;
    r.m_to = to;
    return r;
}

std::int64_t startOfLocalDay(const QDate& day) {
    // The epoch seconds of midnight starting that day in local time.
    return day.startOfDay(Qt::LocalTime).toSecsSinceEpoch();
}

DateRange dateRangeOf(DateChoice choice, std::int64_t now, const QDate& from, const QDate& to) {
    constexpr std::int64_t kDay = 24 * 60 * 60;
    switch (choice) {
    case DateChoice::AnyTime:
        break;
    case DateChoice::Today:
        // Today starts at local midnight; the other choices below reach back a whole number of
        // 86400-second days from `now`, not from a midnight.
        return DateRange::since(
            startOfLocalDay(QDateTime::fromSecsSinceEpoch(now, Qt::LocalTime).date()));
    case DateChoice::Last7Days:
        return DateRange::since(now - 7 * kDay);
    case DateChoice::Last30Days:
        return DateRange::since(now - 30 * kDay);
    case DateChoice::Last365Days:
        return DateRange::since(now - 365 * kDay);
    case DateChoice::Range:
        // The "to" day is included whole: the bound is the next day's start.
        return DateRange::between(from.isValid() ? startOfLocalDay(from) : kNoTime,
                                  to.isValid() ? startOfLocalDay(to.addDays(1)) : kNoTime);
    }
    return {};
}

// ---------------------------------------------------------------- the criteria

SearchCriteria SearchCriteria::fromTexts(const QString& allText, const QString& noneText,
                                         const QString& anyText, const QString& minText,
                                         const QString& maxText) {
    // The date range is left open and the contents text empty, so only names and sizes constrain.
    return {NameTerms(allText, noneText, anyText), SizeRange(minText, maxText), DateRange(), {}};
}

ContentsText::ContentsText(const QString& text, ContentsOptions options)
    : m_given(!text.isEmpty()) {
    // Only a non-empty text is compiled; on failure `m_pattern` stays null and `m_error` holds the
    // reason.
    if (m_given) m_pattern = ContentsPattern::compile(text, options, &m_error);
}

Needs SearchCriteria::needs() const {
    // The name terms' needs are always counted; each constraint given can only raise the result,
    // through std::max on Needs.
    Needs most = NameTerms::kNeeds;
    if (size.given()) most = std::max(most, SizeRange::kNeeds);
    if (modified.given()) most = std::max(most, DateRange::kNeeds);
    if (contents.given()) most = std::max(most, ContentsText::kNeeds);
    return most;
}

} // namespace pelto
