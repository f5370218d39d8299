#include "engine/regexliteral.h"

#include <cstddef>
#include <cstring>

namespace pelto {

namespace {
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isAsciiAlnum(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The bytes of the UTF-8 character that starts with `lead`.
size_t utf8Length(unsigned char lead) {
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Reads a pattern token by token. Only what the top level needs is told
// apart: a literal character, any other item (a class, a group, an escape
// that is not a character, an assertion), a quantifier, and a pattern whose
// required runs cannot be trusted.
class Reader {
public:
    Reader(std::string_view p, bool caseBlind) : m_p(p), m_caseBlind(caseBlind) {}

    std::string run(bool* whole) {
        while (!m_gaveUp && m_i < m_p.size()) step();
        if (m_gaveUp) return {};
        settle();
        endRun();
        if (whole) *whole = !m_other && m_best.size() == m_literalBytes;
        return m_best.size() >= 3 ? m_best : std::string();
    }

private:
    void step() {
        const char c = m_p[m_i];
        // Inside a brace that is no quantifier (text that another version
        // of PCRE2 may read as one) nothing joins a run.
        if (c == '}' && m_inBrace) {
            m_inBrace = false;
            ++m_i;
            quantifier(false);
            return;
        }
        switch (c) {
        case '\\':
            escape();
            return;
        case '[':
            m_i = classEnd(m_i);
            other();
            return;
        case '(':
            openGroup();
            return;
        case ')':
            settle();
            if (--m_depth < 0) m_gaveUp = true;
            ++m_i;
            other();
            return;
        case '|':
            settle();
            if (m_depth == 0) m_gaveUp = true;
            ++m_i;
            m_lastWasQuantifier = false;
            return;
        case '?':
        case '*':
        case '+':
            ++m_i;
            if (m_lastWasQuantifier) {
                // A lazy quantifier changes no match's text; a possessive
                // one commits to a match that a bounded line may not have.
                if (c != '?') m_gaveUp = true;
                m_lastWasQuantifier = false;
                return;
            }
            quantifier(c == '+');
            return;
        case '{':
            brace();
            return;
        case '^':
        case '$':
        case '.':
        case '\n':
            ++m_i;
            other();
            return;
        default: {
            const size_t n = utf8Length(static_cast<unsigned char>(c));
            literal(m_p.substr(m_i, n));
            m_i += n;
        }
        }
    }

    // A character that must be matched as it is (in either case when case
    // does not count): it joins the run unless a quantifier follows it.
    void literal(std::string_view bytes) {
        settle();
        m_lastWasQuantifier = false;
        if (m_inBrace) {
            other();
            return;
        }
        m_pending = bytes;
        const auto lead = static_cast<unsigned char>(bytes[0]);
        m_pendingUsable = !m_caseBlind || (lead < 0x80 && foldsWithinAscii(bytes[0]));
        m_literalBytes += bytes.size();
    }

    // Anything else a match holds: it ends the run.
    void other() {
        settle();
        m_lastWasQuantifier = false;
        m_other = true;
        if (m_depth == 0) endRun();
    }

    // A quantifier on the item before it: a character is needed at least
    // once only when `once`, and then ends the run.
    void quantifier(bool once) {
        m_other = true;
        if (!m_pending.empty() && m_depth == 0) {
            if (once && m_pendingUsable) m_run += m_pending;
            endRun();
        }
        m_pending = {};
        m_lastWasQuantifier = true;
    }

    // The character read last stands alone: it joins the run.
    void settle() {
        if (m_pending.empty()) return;
        if (m_depth == 0 && m_pendingUsable)
            m_run += m_pending;
        else
            endRun();
        m_pending = {};
    }

    void endRun() {
        if (m_run.size() > m_best.size()) m_best = m_run;
        m_run.clear();
    }

    static bool foldsWithinAscii(char c) { return c != 'k' && c != 'K' && c != 's' && c != 'S'; }

    void escape() {
        if (m_i + 1 >= m_p.size()) {
            m_gaveUp = true;
            return;
        }
        const char c = m_p[m_i + 1];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) { // a character beyond ASCII, as it is
            const size_t n = utf8Length(u);
            m_i += 1 + n;
            other();
            return;
        }
        if (u < 0x20) { // a control character, a line break among them
            m_i += 2;
            other();
            return;
        }
        if (!isAsciiAlnum(c)) { // punctuation made plain
            m_i += 2;
            literal(m_p.substr(m_i - 1, 1));
            return;
        }
        m_i += 2;
        // Classes, assertions and characters by their names end a run.
        if (std::strchr("dDwWsShHvVCbBKnrtfea", c)) {
            other();
            return;
        }
        switch (c) {
        case 'N':
            if (m_i < m_p.size() && m_p[m_i] == '{') m_gaveUp = true; // a named character
            break;
        case 'c': // a control character: one more
            ++m_i;
            break;
        case 'x':
            if (m_i < m_p.size() && m_p[m_i] == '{')
                skipBraced();
            else
                for (int k = 0; k < 2 && m_i < m_p.size() && isHex(m_p[m_i]); ++k) ++m_i;
            break;
        case 'o':
            skipBraced();
            break;
        case 'p':
        case 'P':
            if (m_i < m_p.size() && m_p[m_i] == '{')
                skipBraced();
            else
                ++m_i;
            break;
        default: // \A \z \Z \G \Q \E \g \k \R \X, numbered references, octal
            m_gaveUp = true;
            return;
        }
        other();
    }

    void skipBraced() {
        const size_t close = m_p.find('}', m_i);
        if (close == std::string_view::npos)
            m_gaveUp = true;
        else
            m_i = close + 1;
    }

    // Where the class that opens at `at` ends, past its ']'.
    size_t classEnd(size_t at) {
        size_t i = at + 1;
        if (i < m_p.size() && m_p[i] == '^') ++i;
        if (i < m_p.size() && m_p[i] == ']') ++i; // a ']' first is a character
        while (i < m_p.size()) {
            const char c = m_p[i];
            if (c == ']') return i + 1;
            if (c == '\\') {
                if (i + 1 < m_p.size() && (m_p[i + 1] == 'Q' || m_p[i + 1] == 'E')) break;
                i += 2;
            } else if (c == '[' && i + 1 < m_p.size() &&
                       (m_p[i + 1] == ':' || m_p[i + 1] == '.' || m_p[i + 1] == '=')) {
                // A POSIX class such as [:alpha:] or [:^digit:]; anything
                // else that starts like one is not read further.
                const char term = m_p[i + 1];
                size_t j = i + 2;
                while (j < m_p.size() &&
                       (isAsciiAlnum(m_p[j]) || m_p[j] == '^' || m_p[j] == '<' || m_p[j] == '>'))
                    ++j;
                if (j + 1 >= m_p.size() || m_p[j] != term || m_p[j + 1] != ']') break;
                i = j + 2;
            } else {
                ++i;
            }
        }
        m_gaveUp = true;
        return m_p.size();
    }

    // Groups that only group, capture or look behind; any other "(?" or
    // "(*" gives up.
    void openGroup() {
        settle();
        if (m_depth == 0) endRun();
        m_other = true;
        m_lastWasQuantifier = false;
        const std::string_view rest = m_p.substr(m_i + 1);
        size_t skip = 1;
        if (rest.starts_with('*')) {
            m_gaveUp = true;
        } else if (rest.starts_with('?')) {
            if (rest.starts_with("?:") || rest.starts_with("?<=") || rest.starts_with("?<!")) {
                skip = rest[1] == ':' ? 3 : 4;
            } else if (rest.starts_with("?<") || rest.starts_with("?P<")) {
                const size_t close = rest.find('>');
                if (close == std::string_view::npos) m_gaveUp = true;
                skip = close + 2;
            } else {
                m_gaveUp = true;
            }
        }
        m_i += skip;
        ++m_depth;
    }

    // "{n}", "{n,}", "{n,m}" or "{,m}" after an item is a quantifier; any
    // other brace is read as text up to its "}" without joining a run.
    void brace() {
        size_t i = m_i + 1;
        size_t digits = 0;
        bool least = false; // the least is above 0
        for (; i < m_p.size() && isDigit(m_p[i]); ++i, ++digits)
            if (m_p[i] != '0') least = true;
        const bool comma = i < m_p.size() && m_p[i] == ',';
        if (comma)
            for (++i; i < m_p.size() && isDigit(m_p[i]);) ++i;
        if (i < m_p.size() && m_p[i] == '}' && (digits > 0 || comma)) {
            m_i = i + 1;
            quantifier(least);
            return;
        }
        // Another version may read it as a quantifier: the item before it
        // is not needed, and nothing up to the "}" joins a run.
        ++m_i;
        quantifier(false);
        m_inBrace = true;
    }

    std::string_view m_p;
    bool m_caseBlind;
    size_t m_i = 0;
    int m_depth = 0;
    bool m_gaveUp = false;
    bool m_inBrace = false;
    bool m_lastWasQuantifier = false;
    bool m_other = false;       // an item that is not a literal character was read
    size_t m_literalBytes = 0;  // the bytes of the literal characters read
    std::string_view m_pending; // the last literal character, not yet settled
    bool m_pendingUsable = false;
    std::string m_run, m_best;
};
} // namespace

std::string requiredLiteral(std::string_view pattern, bool caseBlind, bool* whole) {
    if (whole) *whole = false;
    return Reader(pattern, caseBlind).run(whole);
}

} // namespace pelto
