// The search criteria: name terms in three lists (ALL, NONE, ANY) matched as
// wildcard patterns, and size bounds with K, M and G units, each a small
// constraint, together one SearchCriteria.
#pragma once

#include "engine/contents.h"
#include "platform/folderread.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace pelto {

// ---------------------------------------------------------------- the operations
// Splits off the first blank-separated term of `text` (possibly empty); the
// text loses the term and the blank after it.
QString NextTerm(QString& text);
// Puts "*" in front of a term and after it, unless it already has one there.
QString WrapWildcards(const QString& term);
// A size text's value in bytes: a number and an optional K, M or G unit.
double ParseSize(QStringView text);

// The terms a term text holds, in order (NextTerm until it is empty).
QStringList splitTerms(const QString& text);

// ---------------------------------------------------------------- the matcher
// One wildcard pattern made ready for matching many names: a whole-name
// match, "*" any run, "?" any one character, letters compared by Unicode
// full case folding.
class Pattern {
public:
    explicit Pattern(QStringView pattern);
    bool matches(QStringView name) const;
    // The name as the bytes a folder listing gives (UTF-8, or not).
    bool matchesBytes(const char* name, qsizetype length) const;

private:
    enum Kind { Everything, AsciiSubstring, General };
    enum : char32_t { Star = 0xFFFFFFFFu, Any = 0xFFFFFFFEu };
    bool matchFolded(const char32_t* name, const bool* starts, qsizetype n) const;
    bool matchAscii(const char* name, qsizetype n) const;
    Kind m_kind = General;
    bool m_ascii = true;            // the pattern holds only ASCII
    std::string m_literal;          // AsciiSubstring: the folded text between the stars
    std::string m_asciiTokens;      // General, ASCII: folded bytes, '*' and '?' as tokens
    std::vector<char32_t> m_tokens; // General: folded code points, Star and Any
};

// ---------------------------------------------------------------- the constraints
// Each kind of criterion is a small constraint: one question, "does this
// entry pass?", and what it needs to answer it. The walk asks them in the
// order of that cost.
enum class Needs : std::uint8_t {
    Name,     // the name alone, as the folder's listing gives it
    Metadata, // what one lookup of the entry tells (EntryMetadata)
    Contents, // what the file holds
};

// The name terms: every ALL term, no NONE term and, when the ANY text is
// not empty, one of its terms must match the name. Each term matches
// anywhere in the name (it is wrapped in stars); the lists are split and
// prepared once.
class NameTerms {
public:
    static constexpr Needs kNeeds = Needs::Name;
    NameTerms() = default;
    NameTerms(const QString& allText, const QString& noneText, const QString& anyText);
    bool passes(QStringView name) const;
    // The name as the bytes a folder listing gives (UTF-8, or not).
    bool passesBytes(const char* name, qsizetype length) const;

private:
    template <typename F> bool evaluate(F&& match) const;
    std::vector<Pattern> m_all, m_none, m_any;
    bool m_anyGiven = false;
};

// The size bounds, both inclusive; an empty text sets none. A text is read
// as ParseSize reads it: whatever it holds, it is some number.
class SizeRange {
public:
    static constexpr Needs kNeeds = Needs::Metadata;
    SizeRange() = default;
    SizeRange(const QString& minText, const QString& maxText);
    bool given() const { return m_hasMin || m_hasMax; }
    bool passes(const EntryMetadata& m) const {
        const double s = double(m.size);
        return !((m_hasMin && m_min > s) || (m_hasMax && s > m_max));
    }

private:
    bool m_hasMin = false, m_hasMax = false;
    double m_min = 0, m_max = 0;
};

// The text a file holds: asked last, of a regular file that every other
// constraint passed, by reading it (ContentsReader). An empty text sets none;
// a pattern that does not compile sets one that error() explains.
class ContentsText {
public:
    static constexpr Needs kNeeds = Needs::Contents;
    ContentsText() = default;
    ContentsText(const QString& text, ContentsOptions options);
    bool given() const { return m_given; }
    // The compiled pattern; null when none is given or it did not compile.
    const std::shared_ptr<const ContentsPattern>& pattern() const { return m_pattern; }
    const QString& error() const { return m_error; }

private:
    bool m_given = false;
    std::shared_ptr<const ContentsPattern> m_pattern;
    QString m_error;
};

// The modification time bounds, in seconds since 1970: at or after `from`,
// before `to`; either may be absent. An entry whose time could not be read
// fails every bound.
class DateRange {
public:
    static constexpr Needs kNeeds = Needs::Metadata;
    DateRange() = default;
    static DateRange since(std::int64_t from) { return between(from, kNoTime); }
    static DateRange before(std::int64_t to) { return between(kNoTime, to); }
    // kNoTime for a bound that is absent.
    static DateRange between(std::int64_t from, std::int64_t to);
    bool given() const { return m_from != kNoTime || m_to != kNoTime; }
    std::int64_t from() const { return m_from; }
    std::int64_t to() const { return m_to; }
    bool passes(const EntryMetadata& m) const {
        if (m.modified == kNoTime) return !given();
        return !(m_from != kNoTime && m.modified < m_from) &&
               !(m_to != kNoTime && m.modified >= m_to);
    }
    bool operator==(const DateRange&) const = default;

private:
    std::int64_t m_from = kNoTime, m_to = kNoTime;
};

// The window's choices of a date, all in local time: since local midnight
// today; since now less N x 24 hours; or from the start of one day to the end
// of another (an invalid date: no bound on that side).
enum class DateChoice : std::uint8_t { AnyTime, Today, Last7Days, Last30Days, Last365Days, Range };
// `now` in seconds since 1970.
DateRange dateRangeOf(DateChoice choice, std::int64_t now, const QDate& from = {},
                      const QDate& to = {});
// The start of a day, local midnight (or the first moment of the day where
// a change of clocks skips midnight), in seconds since 1970.
std::int64_t startOfLocalDay(const QDate& day);

// ---------------------------------------------------------------- the criteria
// A search's criteria as one value: the window reads its boxes into it, and
// pelto-find its options; the walk, the filter and the test of the search's
// root folder ask it. An entry is a result when it passes every constraint.
struct SearchCriteria {
    NameTerms names;
    SizeRange size;
    DateRange modified;
    ContentsText contents; // set apart from fromTexts

    // The window's five boxes as typed. Nothing in them is refused: see
    // NameTerms and SizeRange for how each is read.
    static SearchCriteria fromTexts(const QString& allText, const QString& noneText,
                                    const QString& anyText, const QString& minText,
                                    const QString& maxText);

    // The most any constraint given needs to know of an entry.
    Needs needs() const;

    // The name step, asked of every entry as its folder is listed.
    bool passesName(QStringView name) const { return names.passes(name); }
    bool passesNameBytes(const char* name, qsizetype length) const {
        return names.passesBytes(name, length);
    }
    // The metadata step, for an entry whose name passed. `m` is null when
    // the entry could not be looked up: it then passes only when no
    // constraint needs the metadata.
    bool passesMetadata(const EntryMetadata* m) const {
        if (!m) return needs() < Needs::Metadata;
        return size.passes(*m) && modified.passes(*m);
    }
    // The same for a folder whose name passed: the size bounds are files',
    // so only its time is asked.
    bool passesFolderMetadata(const EntryMetadata* m) const {
        if (!m) return !modified.given();
        return modified.passes(*m);
    }
};

} // namespace pelto
