#include <gtest/gtest.h>

#include "name_match.h"

namespace {

struct MatchCase {
    const char *pattern;
    const char *name;
    bool matches;
};

const MatchCase kMatches[] = {
    { "*.com", "A.COM", true },
    { "*.com", "b.com", true },
    { "*.com", "b.exe", false },
    { "*.com", "com", false },              // no extension at all
    { "*.com", "a.b.com", true },           // the last '.' starts the extension
    { "*.com", "a.com.bak", false },
    { "*", "readme", true },                // '*' alone: names without extension
    { "*", "a.com", false },
    { "*.", "readme", true },
    { "*.", "a.com", false },
    { "*.*", "a.com", true },
    { "*.*", "readme", true },
    { "a?.com", "a.com", true },            // '?' also matches the end of a field
    { "a?.com", "ab.com", true },
    { "a?.com", "abc.com", false },
    { "a.c?m", "a.com", true },
    { "a.co?", "a.co", true },
    { "abc*x.com", "abcdef.com", true },    // what follows '*' is ignored
    { "abc*x.com", "ab.com", false },
    { "x.com", "X.Com", true },
    { "x.com", "x.coma", false },
    { "longprogram.com", "LongProgram.COM", true }, // no 8.3 cut on Linux
    { "\x82\x61.com", "\x82\x61.com", true },
    { "\x82\x61.com", "\x82\x41.com", false },      // second bytes compare exactly
    { "?.com", "\x82\x61.com", true },               // one double-byte character
    { "??.com", "\x82\x61.com", true },
    { "a?b.com", "a\x82\x61" "b.com", true },
    { "", "a", false },
    { "caf\xc3\x89.com", "CAF\xc3\x89.COM", true },  // UTF-8: ASCII letters fold
    { "caf\xc3\xa9.com", "CAF\xc3\x89.COM", false }, // the rest does not
    { "\xc3\x89*.com", "\xc3\x89x.com", true },        // no lead byte takes the '*'
    { "\xc3\x89*.com", "\xc3\x89x\x82.com", false },   // a name not UTF-8: 0x89 takes the x
    { "\x89*.com", "\x89x.com", false },                // not UTF-8: 0x89 takes the '*'
};

TEST(DosNameMatches, FollowsDosFieldRules)
{
    for (const MatchCase &c : kMatches)
        EXPECT_EQ(c.matches, dos_name_matches(c.pattern, c.name))
            << c.pattern << " vs " << c.name;
}

const MatchCase kEqual[] = {
    { "tools", "TOOLS", true },
    { "Tools", "tOOLs", true },
    { "tool", "tools", false },
    { "a*", "ab", false },                  // no wildcards here
    { "\x82\x61", "\x82\x41", false },
    { "\x82\x61", "\x82\x61", true },
    { "", "", true },
    { "fu\xc3\x9f", "FU\xc3\x9f", true },        // UTF-8: 0x9F leads nothing
    { "\xc3\x9f" "a", "\xc3\x9f" "A", true },
    { "\x9f" "a", "\x9f" "A", false },                  // not UTF-8: 0x9F leads
    { "\xc3\x9f" "a", "\x9f" "A", false },
};

TEST(NamesEqualNocase, IgnoresOnlyAsciiCase)
{
    for (const MatchCase &c : kEqual)
        EXPECT_EQ(c.matches, names_equal_nocase(c.pattern, c.name))
            << c.pattern << " vs " << c.name;
}

} // namespace
