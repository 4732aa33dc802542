/*
 * Tests CFBundle against a bundle folder that each test builds fresh in a temporary directory:
 * finding it from its executable's path, reading Info.plist values, resolving resource names to
 * URLs, refusing missing or broken folders, and holding the main bundle. It also tests how CFURL
 * drops path components and how it copies a path into a fixed buffer. Both fixtures derive from
 * CFLeakCheck, so each test must release every CF object it makes. urlOf and pathOf convert
 * between std::string paths and CFURLs.
 */
#include "CFTestSupport.h"
#include "support/InfoPlist.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// isDirectory marks the URL as a folder; the CFEqual check in PathComponents depends on that flag.
// An empty path gives null.
CFOwned<CFURLRef> urlOf(const std::string& path, bool isDirectory) {
    return CFOwned<CFURLRef>(CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(path.data()), CFIndex(path.size()), isDirectory));
}

std::string pathOf(CFURLRef url) {
    UInt8 buffer[1024];
    if (!CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer)) return "<none>";
    return reinterpret_cast<const char*>(buffer);
}

// A bundle folder in a fresh temporary directory:
//   Test.bundle/Contents/Info.plist, Contents/Linux/Test, Contents/Resources/{bmp10001.png,
//   notes/readme.txt}
class CFBundleTest : public CFLeakCheck {
protected:
    // The base SetUp runs first to record the live-object count. The assertion stops the test
    // before any directories are made from an empty path.
    void SetUp() override {
        CFLeakCheck::SetUp();
        ASSERT_FALSE(temporary_.path.empty());
        root_ = temporary_.path;
        bundle_ = root_ / "Test.bundle";
        fs::create_directories(bundle_ / "Contents/Resources/notes");
        fs::create_directories(bundle_ / "Contents/Linux");
        write(bundle_ / "Contents/Info.plist",
              infoPlistText(
                  {{"CFBundleIdentifier", "org.example.testhost"}, {"CFBundleVersion", "4.1.2"}}));
        // The executable file is empty: the test only uses its path.
        write(bundle_ / "Contents/Linux/Test", "");
        write(bundle_ / "Contents/Resources/bmp10001.png", "png");
        write(bundle_ / "Contents/Resources/notes/readme.txt", "text");
    }
    quillfen::test::TempFolder temporary_{"cfbundle"};

    static void write(const fs::path& path, const std::string& contents) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the bundle reads it.
        std::ofstream(path, std::ios::binary) << contents;
    }

    // The URL is a folder URL, and its temporary owner releases it only after CFBundleCreate has
    // returned.
    CFOwned<CFBundleRef> open(const fs::path& folder) {
        return CFOwned<CFBundleRef>(CFBundleCreate(nullptr, urlOf(folder.string(), true).get()));
    }

    fs::path root_, bundle_;
};

TEST_F(CFBundleTest, FoundFromTheExecutablePathWithInfoAndResources) {
    // As a plug-in finds its own bundle: three components up from its executable.
    CFOwned<CFURLRef> url = urlOf((bundle_ / "Contents/Linux/Test").string(), false);
    // Three removals climb from Contents/Linux/Test to Test.bundle.
    for (int k = 0; k < 3; ++k)
        url.reset(CFURLCreateCopyDeletingLastPathComponent(nullptr, url.get()));
    CFOwned<CFBundleRef> bundle(CFBundleCreate(nullptr, url.get()));
    ASSERT_TRUE(bundle);

    EXPECT_EQ(text(CFBundleGetIdentifier(bundle.get())), "org.example.testhost");
    EXPECT_EQ(text(CFBundleGetValueForInfoDictionaryKey(bundle.get(), kCFBundleVersionKey)),
              "4.1.2");
    // Exactly two entries: the loader adds no keys beyond the two written to Info.plist.
    EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(bundle.get())), 2);

    // The rows check that the type works with or without a leading dot, or as part of the name;
    // that a wrong extension fails; that a file in a subfolder needs that subdir; and that "..",
    // in the name or the subdir, and an empty name are refused.
    struct {
        const char *name, *type, *subdir;
        bool found;
    } const kLookups[] = {
        {"bmp10001", "png", nullptr, true},
        {"bmp10001", ".png", nullptr, true},
        {"bmp10001.png", nullptr, nullptr, true},
        {"bmp10001", "bmp", nullptr, false},
        {"readme", "txt", "notes", true},
        {"readme", "txt", nullptr, false},
        {"../Info", "plist", nullptr, false},
        {"Info", "plist", "..", false},
        {"", "png", nullptr, false},
    };
    for (auto l : kLookups) {
        // A null field becomes an empty Owned, so the call receives null for that argument.
        auto cf = [](const char* s) { return s ? str(s) : Owned(); };
        Owned name = cf(l.name), type = cf(l.type), subdir = cf(l.subdir);
        CFOwned<CFURLRef> found(CFBundleCopyResourceURL(
            bundle.get(), static_cast<CFStringRef>(name.get()),
            static_cast<CFStringRef>(type.get()), static_cast<CFStringRef>(subdir.get())));
        EXPECT_EQ(bool(found), l.found) << l.name << " " << (l.type ? l.type : "");
        // Only the subfolder row checks its path, which must lie under Contents/Resources/notes.
        if (found && l.subdir) {
            EXPECT_EQ(pathOf(found.get()),
                      (bundle_ / "Contents/Resources" / l.subdir / "readme.txt").string());
        }
    }
}

TEST_F(CFBundleTest, RefusesMissingFoldersAndBrokenInfo) {
    EXPECT_FALSE(open(root_ / "Missing.bundle"));
    EXPECT_FALSE(open(bundle_ / "Contents/Info.plist")) << "a file is no bundle";

    // A folder with no Info.plist still opens, with no identifier and an empty dictionary.
    fs::create_directories(root_ / "Bare.bundle");
    auto bare = open(root_ / "Bare.bundle");
    ASSERT_TRUE(bare) << "no Info.plist: an empty information dictionary";
    EXPECT_EQ(CFBundleGetIdentifier(bare.get()), nullptr);
    EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(bare.get())), 0);

    const char* const kBroken[] = {
        "<plist><dict><key>CFBundleIdentifier</key></dict></plist>", // malformed
        "<plist><array/></plist>",                                   // not a dictionary
    };
    // Each broken text overwrites the fixture's Info.plist, so the same folder that opened before
    // must now fail.
    for (const char* info : kBroken) {
        write(bundle_ / "Contents/Info.plist", info);
        EXPECT_FALSE(open(bundle_)) << info;
    }
}

TEST_F(CFBundleTest, MainBundleIsWhatTheHostSets) {
    ASSERT_EQ(CFBundleGetMainBundle(), nullptr) << "a Linux process starts without one";
    CFIndex live = 0;
    {
        auto bundle = open(bundle_);
        CFBundleSetMainBundle(bundle.get());
        // The count is taken while the local owner still holds the bundle. If it is unchanged
        // after the scope ends, the main-bundle setting kept its own reference.
        live = CFRuntimeLiveObjectCount();
    }
    EXPECT_EQ(CFRuntimeLiveObjectCount(), live) << "the main bundle is retained";
    ASSERT_NE(CFBundleGetMainBundle(), nullptr);
    EXPECT_EQ(text(CFBundleGetIdentifier(CFBundleGetMainBundle())), "org.example.testhost");
    CFBundleSetMainBundle(nullptr); // releases the bundle; the leak check proves it
    EXPECT_EQ(CFBundleGetMainBundle(), nullptr);
}

using CFURLTest = CFLeakCheck;

// The rows cover collapsed repeated slashes, an ignored trailing slash, a root that is its own
// parent, and "." for a single relative component.
TEST_F(CFURLTest, PathComponents) {
    struct {
        const char* path;
        bool isDirectory;
        const char* parent;
    } const kPaths[] = {
        {"/a/b/c", false, "/a/b"}, {"/a/b/c/", true, "/a/b"}, {"//a///b", false, "/a"},
        {"/a", false, "/"},        {"/", true, "/"},          {"rel", false, "."},
        {"x/y.png", false, "x"},
    };
    for (auto p : kPaths) {
        auto url = urlOf(p.path, p.isDirectory);
        CFOwned<CFURLRef> parent(CFURLCreateCopyDeletingLastPathComponent(nullptr, url.get()));
        EXPECT_EQ(pathOf(parent.get()), p.parent) << p.path;
        // The parent is compared with a folder URL, so it must carry the directory flag.
        EXPECT_TRUE(CFEqual(parent.get(), urlOf(p.parent, true).get())) << "a folder URL";
    }
    auto url = urlOf("/tmp/abc", false);
    // "/tmp/abc" takes 8 bytes plus a terminator, 9 in all, so the 8-byte buffer is refused.
    UInt8 exact[9], small[8];
    EXPECT_TRUE(CFURLGetFileSystemRepresentation(url.get(), true, exact, sizeof exact));
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(url.get(), true, small, sizeof small));
    EXPECT_FALSE(urlOf("", false));
}

} // namespace
