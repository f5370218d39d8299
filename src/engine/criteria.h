// The search criteria: name terms in three lists (ALL, NONE, ANY) matched as
// wildcard patterns, and size bounds with K, M and G units.
#pragma once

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
// Whether a name passes the three term lists.
bool MatchesCriteria(QStringView name, const QString& andText, const QString& notText,
                     const QString& orText);
// A size text's value in bytes: a number and an optional K, M or G unit.
double ParseSize(QStringView text);
// Whether a size lies within the bounds typed as `minText` and `maxText`
// (an empty text sets no bound; both bounds are inclusive).
bool SizeInBounds(std::uint64_t size, const QString& minText, const QString& maxText);

// The terms MatchesCriteria takes from a term text, in order.
QStringList splitTerms(const QString& text);

// ---------------------------------------------------------------- the matcher
// Whole-name wildcard match: "*" any run, "?" any one character, letters
// compared by Unicode full case folding.
bool wildcardMatch(QStringView name, QStringView pattern);

// One wildcard pattern made ready for matching many names.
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

// The three term lists of a search, split and prepared once.
class PreparedCriteria {
public:
    PreparedCriteria() = default;
    PreparedCriteria(const QString& andText, const QString& notText, const QString& orText);
    bool matches(QStringView name) const;
    bool matchesBytes(const char* name, qsizetype length) const;

private:
    template <typename F> bool evaluate(F&& match) const;
    std::vector<Pattern> m_all, m_none, m_any;
    bool m_anyGiven = false;
};

// The size bounds, parsed once.
class SizeBounds {
public:
    SizeBounds() = default;
    SizeBounds(const QString& minText, const QString& maxText);
    bool contains(std::uint64_t size) const {
        const double s = double(size);
        return !((m_hasMin && m_min > s) || (m_hasMax && s > m_max));
    }
    bool unbounded() const { return !m_hasMin && !m_hasMax; }

private:
    bool m_hasMin = false, m_hasMax = false;
    double m_min = 0, m_max = 0;
};

} // namespace pelto
