#include <string>

#include <gtest/gtest.h>

#include "pathtext.h"

namespace {

struct OffsetCase {
    const char *path;
    int offset;
};

const OffsetCase kOffsets[] = {
    { "", 0 },
    { "a.com", 0 },
    { "c:a.com", 2 },
    { "c:/dos/a.com", 7 },
    { "c:\\dos\\", 7 },
    { "/", 1 },
    { "c:/\x83\x5c.com", 3 },     // 0x5C is the second byte of a character
    { "dir/\x83/x", 4 },          // a lead byte takes the "/" after it along
    { "a\x83", 0 },               // a lone lead byte at the end
    { "\xb1\\\xb2", 2 },          // single-byte katakana do not pair
    { "\xfc\\", 0 },              // 0xFC is the last lead byte
    { "\xfd\\", 2 },              // 0xFD is not a lead byte
    // Valid UTF-8 has no lead bytes; any other text keeps the fixed rule.
    { "caf\xc3\x89/a.com", 6 },     // 0x89 ends a UTF-8 character
    { "Fu\xc3\x9f/sub/b.com", 9 },
    { "\xe3\x81\x81/", 4 },         // U+3041: two bytes from the lead range
    { "\xf0\x9f\x98\x80/", 5 },     // four bytes
    { "\xc3\x89/\x82\x41", 0 },     // the whole text decides: not UTF-8
    { "\xe0\x81\x9f/", 0 },         // overlong form: not UTF-8
    { "\xed\xa0\x9f/", 0 },         // a surrogate: not UTF-8
    { "\xf4\x90\x80\x9f/", 0 },     // past U+10FFFF: not UTF-8
    { "\xc3\x89/\xc3", 0 },         // cut short at the end: not UTF-8
};

TEST(NameOffset, FindsTheNamePart)
{
    for (const OffsetCase &c : kOffsets)
        EXPECT_EQ(c.offset, name_offset(c.path)) << c.path;
}

struct ConvertCase {
    const char *input;
    const char *normalized;
    const char *dos_style;
};

const ConvertCase kConversions[] = {
    { "C:\\DOS\\X.COM", "c:/dos/x.com", "C:\\DOS\\X.COM" },
    { "c:/dos/x.com", "c:/dos/x.com", "C:\\DOS\\X.COM" },
    { "\x83\x5c", "\x83\x5c", "\x83\x5c" },        // the '\' value stays
    { "\x82\x41", "\x82\x41", "\x82\x41" },        // the 'A' value stays
    { "\x82\x61", "\x82\x61", "\x82\x61" },        // the 'a' value stays
    { "\x82/", "\x82/", "\x82/" },                 // a '/' after a lead byte stays
    { "A\x83", "a\x83", "A\x83" },                 // lone lead byte at the end
    { "\x9f\x5c\\", "\x9f\x5c/", "\x9f\x5c\\" },   // 0x9F is the last of the first range
    { "\xa0\\\xdf/", "\xa0/\xdf/", "\xa0\\\xdf\\" }, // katakana are single bytes
    { "\x80Z\xfdZ", "\x80z\xfdz", "\x80Z\xfdZ" },  // 0x80 and 0xFD do not lead
    { "@[`{", "@[`{", "@[`{" },                    // neighbours of the letters
    { "", "", "" },
    { "CAF\xc3\x89\\X", "caf\xc3\x89/x", "CAF\xc3\x89\\X" },   // valid UTF-8
    { "Fu\xc3\x9f/sub", "fu\xc3\x9f/sub", "FU\xc3\x9f\\SUB" },
    { "\xc3\x89/A\x82", "\xc3\x89/a\x82", "\xc3\x89/A\x82" },    // not UTF-8: 0x89 leads
};

TEST(PathConversion, NormalizeAndDosStyleRespectDoubleByteCharacters)
{
    for (const ConvertCase &c : kConversions) {
        std::string normalized = c.input;
        EXPECT_EQ(&normalized[0], normalize_path(&normalized[0]));
        EXPECT_EQ(c.normalized, normalized) << c.input;

        std::string dos = c.input;
        EXPECT_EQ(&dos[0], dos_style_path(&dos[0]));
        EXPECT_EQ(c.dos_style, dos) << c.input;
    }
}

struct MaskCase {
    const char *input;
    const char *controls;             // by mask_controls
    const char *controls_and_nesting; // by mask_controls_and_nesting
};

const MaskCase kMasks[] = {
    { "", "", "" },
    { "a\nb.com", "a?b.com", "a?b.com" },          // a line break would end the line
    { "\x01\x1f\x7f", "???", "???" },              // the ends of the range, and DEL
    { "\t\r\x1b[2J", "???[2J", "???[2J" },         // an escape sequence loses its ESC
    { " ~\x80\xa0\xff?", " ~\x80\xa0\xff?", " ~\x80\xa0\xff?" }, // their neighbours stay
    { "c:/dos\\x.com", "c:/dos\\x.com", "c?/dos\\x.com" }, // only ':' of the separators
    { "{a}b{", "{a}b{", "?a?b?" },
    { "[a]|;", "[a]|;", "[a]|;" },                 // neighbours of the braces stay
    { "\x83{\x83}", "\x83{\x83}", "\x83?\x83?" },  // a second byte masked as it looks
    { "\x83\n", "\x83?", "\x83?" },                // a lead byte takes no line break along
    { "\x83:", "\x83:", "\x83?" },
    { "\x83\x5c\x82\x41", "\x83\x5c\x82\x41", "\x83\x5c\x82\x41" }, // other second bytes stay
    { "\xe3\x81\x81{", "\xe3\x81\x81{", "\xe3\x81\x81?" }, // valid UTF-8: the same rule
};

// `input` as `mask` leaves it, which must work in place.
std::string masked(const char *input, char *(*mask)(char *))
{
    std::string text = input;
    EXPECT_EQ(&text[0], mask(&text[0])) << input;
    return text;
}

TEST(NameMasking, MasksControlBytesAndNestingMarksByteByByte)
{
    for (const MaskCase &c : kMasks) {
        EXPECT_EQ(c.controls, masked(c.input, mask_controls)) << c.input;
        EXPECT_EQ(c.controls_and_nesting, masked(c.input, mask_controls_and_nesting)) << c.input;
    }
}

} // namespace
