/*
 * Tests the XML property-list reader and writer through the CFTestSupport helpers, each test on
 * the CFLeakCheck fixture. The tests check exact writer output for a saved preset, round trips of
 * every value kind, tolerant reading of other writers' spellings and document variants, and
 * refusal of malformed, truncated, too deep or too large documents by message substring. They also
 * cover writer refusals, mutability options and the reported format. Expected trees are built with
 * newDict, newArray, i64, f64, str and bytes and compared with CFEqual; readPlist and writePlist
 * signal failure by an empty result and fill an optional message.
 */
#include "CFTestSupport.h"

#include <cmath>
#include <limits>

namespace {

using PropertyListXMLTest = CFLeakCheck;

const std::string kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                            "<plist version=\"1.0\">\n";

// A document around one value; the value starts on line 4.
std::string wrap(const std::string& value) {
    return kHeader + value + "\n</plist>\n";
}

// A preset as a Mac host saves it (.aupreset): the saved state of an effect.
const std::string kPreset =
    kHeader + "<dict>\n"
              "\t<key>data</key>\n"
              "\t<data>\n"
              "\tAwoRGB8mLTQ7QklQV15lbHN6gYiPlp2kq7K5wMfO1dzj6vH4/wYNFBsiKTA3PkVMU1ph\n"
              "\taG92fYSLkpmgp661vMPK0djf5u30+wIJEBceJSw=\n"
              "\t</data>\n"
              "\t<key>manufacturer</key>\n"
              "\t<integer>1449487460</integer>\n"
              "\t<key>name</key>\n"
              "\t<string>Init Preset 00</string>\n"
              "\t<key>subtype</key>\n"
              "\t<integer>1902535788</integer>\n"
              "\t<key>type</key>\n"
              "\t<integer>1635083896</integer>\n"
              "\t<key>version</key>\n"
              "\t<integer>0</integer>\n"
              "</dict>\n"
              "</plist>\n";

// Builds the tree kPreset encodes; kPreset must stay in step with it, since the writer test
// compares the text byte for byte.
CFOwned<CFMutableDictionaryRef> presetState() {
    std::vector<UInt8> parameters;
    // Eighty bytes from (k*7+3)%256: k=0 gives 3, k=36 gives 255, k=37 wraps to 6. Eighty bytes is
    // 26 full base64 groups plus 2 bytes, so 27 groups, 108 characters ending in one '='.
    for (int k = 0; k < 80; ++k)
        parameters.push_back(UInt8((k * 7 + 3) % 256));
    auto state = newDict();
    // Inserted out of order: the writer sorts the keys.
    CFDictionarySetValue(state.get(), CFSTR("version"), i64(0).get());
    CFDictionarySetValue(state.get(), CFSTR("type"), i64(FourCC("aufx")).get());
    CFDictionarySetValue(state.get(), CFSTR("subtype"), i64(FourCC("qfdl")).get());
    CFDictionarySetValue(state.get(), CFSTR("manufacturer"), i64(FourCC("Veld")).get());
    CFDictionarySetValue(state.get(), CFSTR("data"), bytes(parameters).get());
    CFDictionarySetValue(state.get(), CFSTR("name"), CFSTR("Init Preset 00"));
    return state;
}

// Checks three things in order: the written text equals kPreset exactly, reading it back gives an
// equal tree, and writing that tree again gives the same text, so output does not drift between
// round trips.
TEST_F(PropertyListXMLTest, PresetIsWrittenAsMacHostsWriteIt) {
    auto state = presetState();
    std::string xml = writePlist(state.get());
    EXPECT_EQ(xml, kPreset);

    Owned back = readPlist(xml);
    ASSERT_TRUE(back);
    EXPECT_TRUE(CFEqual(back.get(), state.get()));
    EXPECT_EQ(writePlist(back.get()), xml);
}

TEST_F(PropertyListXMLTest, EveryKindRoundTrips) {
    auto tree = newDict();
    auto list = newArray();
    // Covers the empty string, markup characters that need escaping, both quote kinds, two-byte
    // and four-byte UTF-8 sequences, and tab and newline, which must survive inside <string>.
    const char* const kStrings[] = {"", "<a & b>", "\"quoted\" 'too'",
                                    "Gr\xC3\xBC\xC3\x9F"
                                    "e \xF0\x9D\x84\x9E",
                                    "tab\tand\nnewline"};
    for (const char* s : kStrings)
        CFArrayAppendValue(list.get(), str(s).get());
    // Negative zero, a value near the bottom of the double range, NaN and both infinities are the
    // cases a decimal text form can lose.
    const double kReals[] = {0.1, -0.0, 1e-300, 123456789.125, std::nan(""), HUGE_VAL, -HUGE_VAL};
    for (double r : kReals)
        CFArrayAppendValue(list.get(), f64(r).get());
    // A 32-bit float is added next to the doubles so that its round trip is checked as well.
    Float32 f = 0.1f;
    CFArrayAppendValue(list.get(), Owned(CFNumberCreate(nullptr, kCFNumberFloat32Type, &f)).get());
    // Both ends of the signed 64-bit range plus -1 check sign handling at the limits.
    for (SInt64 i :
         {std::numeric_limits<SInt64>::min(), SInt64(-1), std::numeric_limits<SInt64>::max()})
        CFArrayAppendValue(list.get(), i64(i).get());
    CFArrayAppendValue(list.get(), kCFBooleanTrue);
    CFArrayAppendValue(list.get(), kCFBooleanFalse);
    CFArrayAppendValue(list.get(), bytes({}).get());
    CFArrayAppendValue(list.get(), newArray().get());
    CFArrayAppendValue(list.get(), newDict().get());
    CFDictionarySetValue(tree.get(), CFSTR("list"), list.get());
    CFDictionarySetValue(tree.get(), CFSTR("nested"), presetState().get());
    // A key holding markup must be escaped inside <key> just as string values are.
    CFDictionarySetValue(tree.get(), CFSTR("a & <key>"), kCFBooleanTrue);

    std::string xml = writePlist(tree.get());
    EXPECT_NE(xml.find("<key>a &amp; &lt;key&gt;</key>"), std::string::npos);
    EXPECT_NE(xml.find("<string>&lt;a &amp; b&gt;</string>"), std::string::npos);
    // Infinity is written with an explicit sign and NaN as lowercase nan;
    // ReadsWhatOtherWritersProduce checks that the reader takes these spellings back.
    EXPECT_NE(xml.find("<real>+infinity</real>"), std::string::npos);
    EXPECT_NE(xml.find("<real>nan</real>"), std::string::npos);
    Owned back = readPlist(xml);
    ASSERT_TRUE(back);
    EXPECT_TRUE(CFEqual(back.get(), tree.get())) << xml;
    // Rewriting the tree that was read back must give identical text, so nothing such as float
    // formatting or key order depends on how a value was made.
    EXPECT_EQ(writePlist(back.get()), xml);
}

TEST_F(PropertyListXMLTest, ReadsWhatOtherWritersProduce) {
    struct {
        const char* xml;
        // A plain function pointer (captureless lambdas convert to it) builds each expected value
        // fresh, so every comparison owns its own object.
        Owned (*expected)();
    } const kValues[] = {
        {"<integer>-9223372036854775808</integer>",
         [] { return i64(std::numeric_limits<SInt64>::min()); }},
        {"<integer> 42\n</integer>", [] { return i64(42); }},
        {"<integer>+7</integer>", [] { return i64(7); }},
        {"<integer>0x1F</integer>", [] { return i64(31); }},
        {"<real>0.5</real>", [] { return f64(0.5); }},
        {"<real>1e-3</real>", [] { return f64(0.001); }},
        {"<real>-1.5E+2</real>", [] { return f64(-150); }},
        {"<real>+2</real>", [] { return f64(2); }},
        {"<real>nan</real>", [] { return f64(std::nan("")); }},
        {"<real>inf</real>", [] { return f64(HUGE_VAL); }},
        {"<real>-infinity</real>", [] { return f64(-HUGE_VAL); }},
        {"<string>a&lt;b&gt;&amp;&quot;&apos;</string>", [] { return str("a<b>&\"'"); }},
        {"<string>&#x20AC;&#8364;&#x1D11E;</string>",
         [] { return str("\xE2\x82\xAC\xE2\x82\xAC\xF0\x9D\x84\x9E"); }},
        {"<string><![CDATA[<raw & text>]]></string>", [] { return str("<raw & text>"); }},
        {"<string>a<!-- note -->b</string>", [] { return str("ab"); }},
        {"<string/>", [] { return str(""); }},
        {"<data>AAEC\n\t\tAw==</data>",
         [] {
             return bytes({0, 1, 2, 3});
         }},
        {"<data>AAECAw</data>",
         [] {
             return bytes({0, 1, 2, 3});
         }},
        {"<data></data>", [] { return bytes({}); }},
        {"<true></true>", [] { return Owned(CFRetain(kCFBooleanTrue)); }},
        {"<false/>", [] { return Owned(CFRetain(kCFBooleanFalse)); }},
        {"<dict>\n<!-- c --><key>a</key> "
         "<integer>1</integer><key>a</key><integer>2</integer></dict>",
         [] {
             auto d = newDict();
             // With duplicate keys the later value replaces the earlier one.
             CFDictionarySetValue(d.get(), CFSTR("a"), i64(2).get()); // the last one counts
             return Owned(d.release());
         }},
        {"<array><array/><dict/></array>",
         [] {
             auto a = newArray();
             CFArrayAppendValue(a.get(), newArray().get());
             CFArrayAppendValue(a.get(), newDict().get());
             return Owned(a.release());
         }},
    };
    for (auto& v : kValues) {
        std::string message;
        Owned got = readPlist(wrap(v.xml), &message);
        // The nan case passes only if CFEqual counts two NaN numbers as equal.
        EXPECT_TRUE(got && CFEqual(got.get(), v.expected().get())) << v.xml << ": " << message;
    }
}

TEST_F(PropertyListXMLTest, AcceptsDocumentVariants) {
    // Each variant must read as true: a UTF-8 byte order mark, single-quoted attributes with CRLF
    // line ends, comments, a processing instruction and a SYSTEM DOCTYPE around the root, and a
    // bare value with no <plist> wrapper.
    const char* const kDocuments[] = {
        "\xEF\xBB\xBF<plist version=\"1.0\"><true/></plist>", // BOM, no declaration
        "<?xml version='1.0' encoding='utf-8'?>\r\n<plist><true/></plist>\r\n", // CRLF, quotes
        "<!-- before --><?pi x?><!DOCTYPE plist SYSTEM \"p.dtd\"><plist>\n<true/>\n</plist><!-- "
        "after -->",
        "<true/>", // a value as the root, without <plist>
    };
    for (const char* doc : kDocuments) {
        std::string message;
        Owned got = readPlist(doc, &message);
        // Compares pointers, not CFEqual, so the reader must hand back the shared kCFBooleanTrue
        // itself.
        EXPECT_EQ(got.get(), kCFBooleanTrue) << doc << ": " << message;
    }
}

TEST_F(PropertyListXMLTest, RefusesMalformedDocumentsWithAMessage) {
    struct {
        std::string doc;
        const char* message;
    } const kBad[] = {
        // Wrong content for the type.
        {wrap("<integer>abc</integer>"), "line 4: <integer> holds 'abc', not an integer"},
        {wrap("<integer>12 34</integer>"), "not an integer"},
        {wrap("<integer>0x</integer>"), "not an integer"},
        {wrap("<integer>9223372036854775808</integer>"), "outside the signed 64-bit range"},
        {wrap("<integer>-9223372036854775809</integer>"), "outside the signed 64-bit range"},
        {wrap("<integer> </integer>"), "<integer> is empty"},
        {wrap("<real>1.5.2</real>"), "<real> holds '1.5.2', not a number"},
        {wrap("<real>1e999</real>"), "outside the range of a double"},
        {wrap("<real/>"), "<real> is empty"},
        {wrap("<true>yes</true>"), "<true> must be empty"},
        {wrap("<data>AA!A</data>"), "<data> holds '!', not base64"},
        {wrap("<data>AAAAA</data>"), "cut off inside a base64 group"},
        {wrap("<data>AA==AA</data>"), "goes on after its '=' padding"},
        {wrap("<date>2020-01-01T00:00:00Z</date>"), "<date> values are not supported"},
        {wrap("<string>\xC3\x28</string>"), "<string> holds bytes that are not UTF-8"},
        {wrap("<dict><key>\xFF</key><true/></dict>"), "<key> holds bytes that are not UTF-8"},
        // Structure.
        {wrap("<dict></array>"), "</array> closes <dict> opened on line 4"},
        {wrap("<array>\n<string>x</array>"), "line 5: </array> closes <string> opened on line 5"},
        {wrap("</string>"), "</string> closes <plist> opened on line 3"},
        {wrap("<dict><key>a</key></dict>"), "the <key> on line 4 has no value"},
        {wrap("<dict><key>a</key><key>b</key><true/></dict>"), "has no value"},
        {wrap("<dict><integer>1</integer></dict>"), "<integer> in a <dict> where a <key> belongs"},
        {wrap("<key>a</key>"), "<key> where a value belongs"},
        {wrap("<array>text</array>"), "text 'text' inside <array>"},
        {wrap("<string>a<b/>c</string>"), "<b> inside <string>, which holds text only"},
        {wrap("<foo/>"), "unknown element <foo>"},
        {wrap("<plist/>"), "<plist> inside a property list"},
        {wrap("<string>a</string>\n<string>b</string>"),
         "line 5: <plist> holds more than one value"},
        {wrap(""), "<plist> holds no value"},
        {wrap("<string attr=bare>x</string>"), "an attribute value not in quotes in <string>"},
        {wrap("<string>x</string ignored>"), "</string> holds more than its name"},
        {wrap("<array><?pi?></array>"), "markup other than elements and comments inside <array>"},
        {wrap("<string><![CDATA[x</string>"), "unterminated CDATA section"},
        {wrap("<array><!-- x </array>"), "unterminated comment"},
        {"<plist><string>x", "line 1: the data ends inside <string> opened on line 1"},
        {"<plist><true/></plist><plist/>", "content after the end of the property list"},
        {"</plist>", "</plist> closes nothing"},
        {"", "the document holds no property list"},
        {" \n ", "line 2: the document holds no property list"},
        {"hello", "text 'hello' before the first element"},
        {"\xFF\xFE<\x00p", "text '?"
                           "?<' before the first element"}, // UTF-16 is not read
        // References and declarations: nothing but the predefined entities is known.
        {wrap("<string>&foo;</string>"), "unknown entity '&foo;'"},
        {wrap("<string>&#xD800;</string>"), "'&#xD800;' is not a valid character"},
        {wrap("<string>&#0;</string>"), "'&#0;' is not a valid character"},
        {wrap("<string>&#x110000;</string>"), "not a valid character"},
        {wrap("<string>a & b</string>"), "'&' is not followed by a reference ending in ';'"},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY boom \"boom\">]>\n"
         "<plist><string>&boom;</string></plist>",
         "line 2: a DOCTYPE with an internal subset (entity or element declarations) is not "
         "accepted"},
        {"<!DOCTYPE plist SYSTEM \"a[b].dtd\" [\n]><plist/>",
         "line 1: a DOCTYPE with an internal subset"},
        {"<!ENTITY boom \"x\"><plist><true/></plist>", "declarations are not accepted"},
        {"<!DOCTYPE plist><!DOCTYPE plist><plist><true/></plist>", "a second DOCTYPE"},
        {"<!DOCTYPE plist", "unterminated DOCTYPE"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><true/></plist>",
         "encoding 'ISO-8859-1' is not supported"},
    };
    for (auto& bad : kBad) {
        std::string message;
        Owned got = readPlist(bad.doc, &message);
        EXPECT_FALSE(got) << bad.doc;
        // On failure both the document and the actual message are printed, so a reworded message
        // shows at once what changed.
        EXPECT_NE(message.find(bad.message), std::string::npos)
            << bad.doc << "\n  gave: " << message << "\n  wanted: " << bad.message;
    }
}

TEST_F(PropertyListXMLTest, TruncatedAtEveryLengthIsRefused) {
    // complete is the index just past </plist>; kPreset ends with "</plist>\n", so complete is one
    // less than its size and exactly two lengths, with and without the final newline, must be
    // accepted.
    const size_t complete = kPreset.find("</plist>") + std::string("</plist>").size();
    // Length runs up to and including the full size, so the untruncated document is tested too.
    for (size_t length = 0; length <= kPreset.size(); ++length) {
        std::string message;
        Owned got = readPlist(kPreset.substr(0, length), &message);
        if (length < complete) {
            EXPECT_FALSE(got) << "length " << length;
            EXPECT_FALSE(message.empty()) << "length " << length;
        } else {
            EXPECT_TRUE(got) << "length " << length << ": " << message;
        }
    }
}

// Both arrays and dictionaries are checked, since each container kind needs its own depth count;
// the dictionary opener adds a key so every level is valid.
TEST_F(PropertyListXMLTest, NestingIsBounded) {
    struct {
        const char *open, *close;
    } const kContainers[] = {{"<array>", "</array>"}, {"<dict><key>k</key>", "</dict>"}};
    for (auto c : kContainers) {
        for (int depth : {64, 65}) {
            std::string value;
            for (int k = 0; k < depth; ++k)
                value += c.open;
            value += "<true/>";
            for (int k = 0; k < depth; ++k)
                value += c.close;
            std::string message;
            Owned got = readPlist(wrap(value), &message);
            // With kCFPropertyListMaxDepth at 64, depth 64 must read and 65 must fail with the
            // nesting message.
            EXPECT_EQ(bool(got), depth <= kCFPropertyListMaxDepth) << c.open << depth;
            if (!got) {
                EXPECT_NE(message.find("nest deeper than 64 levels"), std::string::npos);
            }
        }
    }
    // Far deeper than any stack allows to recurse: refused at the bound, not by a crash.
    std::string deep;
    for (int k = 0; k < 1000000; ++k)
        deep += "<array>";
    // The arrays are never closed, so only that reading ends without a crash is checked, not which
    // message is given.
    EXPECT_FALSE(readPlist(wrap(deep)));
}

TEST_F(PropertyListXMLTest, SizeIsBounded) {
    const std::string frame = wrap("<string></string>");
    // The filler is the limit minus the size of the empty frame, which makes the document exactly
    // kCFPropertyListMaxDataSize bytes, as asserted next.
    std::string doc = wrap(
        "<string>" + std::string(kCFPropertyListMaxDataSize - frame.size(), 'a') + "</string>");
    ASSERT_EQ(doc.size(), size_t(kCFPropertyListMaxDataSize));
    EXPECT_TRUE(readPlist(doc));
    std::string message;
    // The extra newline is harmless whitespace after </plist>, so only the size limit can refuse
    // it.
    EXPECT_FALSE(readPlist(doc + "\n", &message));
    EXPECT_NE(message.find("larger than"), std::string::npos) << message;
}

// writePlist must return an empty string with a message for a non-string key, a URL, a string with
// a lone surrogate, a null value, the binary format, and a container that holds itself.
TEST_F(PropertyListXMLTest, WriterRefusesWhatIsNoPropertyList) {
    struct {
        const char* what;
        Owned (*make)();
        const char* message;
    } const kBad[] = {
        {"number key",
         [] {
             auto d = newDict();
             CFDictionarySetValue(d.get(), i64(1).get(), kCFBooleanTrue);
             return Owned(d.release());
         },
         "a dictionary key is not a string"},
        {"URL value",
         [] {
             auto a = newArray();
             const std::string path = "/tmp";
             CFArrayAppendValue(a.get(),
                                Owned(CFURLCreateFromFileSystemRepresentation(
                                          nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                          CFIndex(path.size()), true))
                                    .get());
             return Owned(a.release());
         },
         "is no property-list value"},
        {"lone surrogate",
         [] {
             // Read from a binary list, whose strings may hold any UTF-16 units: 'a' and a
             // high surrogate without its pair, then the offset table.
             std::string list = "bplist00";
             // Marker 0x62 is a UTF-16 string of 2 units; the 5 bytes start at offset 8, and the
             // trailing 0x08 is the one-entry offset table pointing at them.
             list += {'\x62', '\0', 'a', '\xD8', '\0', '\x08'};
             list += std::string(6, '\0') + "\x01\x01"; // 1-byte offsets and references
             // The table starts at 13: 8 header bytes plus the 5-byte string.
             for (UInt64 v : {1, 0, 13}) // objects, the top one, the offset table's offset
                 for (int k = 7; k >= 0; --k)
                     list.push_back(char(v >> (8 * k)));
             // Returned through readPlist so the string's bytes come from the binary reader rather
             // than from UTF-8 text, which could not hold the lone surrogate.
             return readPlist(list);
         },
         "lone UTF-16 surrogate"},
        {"null", [] { return Owned(); }, "a null value cannot be written"},
    };
    for (auto& bad : kBad) {
        std::string message;
        // The make callbacks build the bad value inside the loop, so each one is released after
        // its case.
        EXPECT_EQ(writePlist(bad.make().get(), &message), "") << bad.what;
        EXPECT_NE(message.find(bad.message), std::string::npos) << bad.what << ": " << message;
    }

    std::string message;
    // Asking for the binary format is refused even for a plain boolean that XML could hold.
    EXPECT_EQ(writePlist(kCFBooleanTrue, &message, kCFPropertyListBinaryFormat_v1_0), "");
    EXPECT_NE(message.find("XML format only"), std::string::npos) << message;

    // A container that holds itself ends at the depth bound instead of recursing forever.
    auto loop = newDict();
    CFDictionarySetValue(loop.get(), CFSTR("self"), loop.get());
    EXPECT_EQ(writePlist(loop.get(), &message), "");
    EXPECT_NE(message.find("or one holds itself"), std::string::npos) << message;
    CFDictionaryRemoveValue(loop.get(), CFSTR("self")); // break the cycle for the leak check
    // Once the cycle is gone, the same dictionary writes fine, showing the failure came from the
    // loop alone.
    EXPECT_NE(writePlist(loop.get(), &message), "") << message;
}

TEST_F(PropertyListXMLTest, MutabilityFollowsTheOptions) {
    // The document holds a dict, an empty array and one data byte ("AA==" decodes to a single
    // zero), so the base counts are 2 keys, 0 elements and 1 byte.
    const std::string doc =
        wrap("<dict><key>list</key><array/><key>blob</key><data>AA==</data></dict>");
    struct {
        CFOptionFlags options;
        bool containers, leaves;
    } const kOptions[] = {{kCFPropertyListImmutable, false, false},
                          {kCFPropertyListMutableContainers, true, false},
                          {kCFPropertyListMutableContainersAndLeaves, true, true}};
    // Each option case reads the same document and applies the same three mutations; the expected
    // counts show which of them took effect: 3 keys and 1 element when containers are mutable, 2
    // bytes only when leaves are too.
    for (auto o : kOptions) {
        Owned plist = readPlist(doc, nullptr, o.options);
        ASSERT_TRUE(plist);
        auto dict = static_cast<CFMutableDictionaryRef>(const_cast<void*>(plist.get()));
        auto list = static_cast<CFMutableArrayRef>(
            const_cast<void*>(CFDictionaryGetValue(dict, CFSTR("list"))));
        auto blob = static_cast<CFMutableDataRef>(
            const_cast<void*>(CFDictionaryGetValue(dict, CFSTR("blob"))));
        CFDictionarySetValue(dict, CFSTR("added"), kCFBooleanTrue);
        CFArrayAppendValue(list, kCFBooleanTrue);
        const UInt8 more = 1;
        CFDataAppendBytes(blob, &more, 1);
        EXPECT_EQ(CFDictionaryGetCount(dict), o.containers ? 3 : 2) << o.options;
        EXPECT_EQ(CFArrayGetCount(list), o.containers ? 1 : 0) << o.options;
        EXPECT_EQ(CFDataGetLength(blob), o.leaves ? 2 : 1) << o.options;
    }
}

TEST_F(PropertyListXMLTest, ReportsTheFormatItRead) {
    CFPropertyListFormat format = 0;
    Owned good = dataOf(kPreset);
    Owned plist(CFPropertyListCreateWithData(nullptr, static_cast<CFDataRef>(good.get()), 0,
                                             &format, nullptr));
    EXPECT_TRUE(plist);
    // The format out-parameter must report XML for a text document, as the binary test expects the
    // binary format for a bplist00 file.
    EXPECT_EQ(format, kCFPropertyListXMLFormat_v1_0);
}

} // namespace
