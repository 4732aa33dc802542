// Text from files and arguments as the command prints it: terminal controls and bytes that are
// not UTF-8 escaped, everything else as it is.
#include "cli/CommandSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(Printable, EscapesControlsAndBrokenUtf8Only) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"plain name.aupreset", "plain name.aupreset"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {"\x1b[2J", "\\x1b[2J"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("nul\0!", 5), "nul\\x00!"},
        {"del\x7f", "del\\x7f"},
        {"\xc2\x9b"
         "31m",
         "\\x9b31m"}, // C1 CSI as UTF-8
        {"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x8e\xb5"},
        {"\xff\xfe", "\\xff\\xfe"},
        {"\xc3", "\\xc3"},                            // cut short
        {"\xc0\xaf", "\\xc0\\xaf"},                   // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}, // past U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(quillfen::cli::printable(c.text), c.shown) << c.shown;
}

} // namespace
