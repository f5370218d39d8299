// A literal that every match of a regular expression must hold, read from
// the pattern's text: what lets a search look for plain bytes first and ask
// PCRE2 only about the lines that hold them.
#pragma once

#include <string>
#include <string_view>

namespace pelto {

// The longest run of characters that every match of `pattern` (PCRE2
// syntax, compiled with PCRE2_UTF, PCRE2_UCP and PCRE2_MULTILINE, and
// PCRE2_CASELESS when `caseBlind`) holds, one after another; empty when no
// run of 3 bytes or more is sure. Only the top level of the pattern gives
// runs. The reader asks PCRE2 about a line with the text cut at the line's
// end, so a pattern gets a run only when that cut changes none of the
// matches that lie within the line: none that looks ahead (lookahead, \z,
// \Z), commits to a match (atomic groups, possessive quantifiers, \R, \X,
// verbs) or can change how it is read (inline options, \Q, calls,
// references) has one. When case does not count the run is ASCII without k
// and s, whose case folding reaches beyond ASCII. `whole`, when given, is
// set when the run is the whole pattern: its matches are the run's.
std::string requiredLiteral(std::string_view pattern, bool caseBlind, bool* whole = nullptr);

} // namespace pelto
