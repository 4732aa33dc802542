// The plug-in bundle loaded from disk and driven as a host drives it.
#include "host/PluginBundle.h"
#include "QuillfenIdentity.h"
#include "host/HostIdentity.h"
#include "host/HostUnit.h"
#include "platform/corefoundation/CoreFoundation.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

using namespace quillfen::host;
namespace fs = std::filesystem;

namespace {

constexpr OSType kEffect = 0x61756678; // 'aufx'

// Each test gets its own freshly loaded bundle. A failed assertion in SetUp ends the test before
// its body runs, so every body can use bundle without a null check.
struct LoadedBundle : ::testing::Test {
    void SetUp() override {
        bundle = PluginBundle::load(QUILLFEN_TEST_BUNDLE, error);
        ASSERT_TRUE(bundle) << error;
    }
    std::unique_ptr<PluginBundle> bundle;
    std::string error;
};

TEST_F(LoadedBundle, RegistersTheEffectFromItsInfoPlist) {
    EXPECT_EQ(bundle->identifier(), "com.veldrani.quillfen");
    const BundleComponent* effect = bundle->find(kEffect);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->name, "Veldrani: Quillfen");
    EXPECT_EQ(fourCharString(effect->description.componentManufacturer), "Veld");
    EXPECT_EQ(effect->version, 0x10001u);
    // The lookup gives only type and manufacturer, with zeros in the other fields. The component
    // it finds must be the very one the bundle registered.
    ComponentDescription look{kEffect, 0, 0x56656C64, 0, 0};
    EXPECT_EQ(FindNextComponent(nullptr, &look), effect->component);
}

// The identity is set once in the build; the built Info.plist and the component's own answer
// must carry the same values.
TEST_F(LoadedBundle, InfoPlistAndComponentAgreeOnTheIdentity) {
    namespace id = quillfen::identity;
    EXPECT_EQ(bundle->version(), id::kBundleVersion);
    const BundleComponent* effect = bundle->find(id::kType);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->description.componentSubType, id::kSubtype);
    EXPECT_EQ(effect->description.componentManufacturer, id::kManufacturer);
    EXPECT_EQ(effect->version, id::kComponentVersion);
    auto unit = HostUnit::open(effect->component, error);
    ASSERT_TRUE(unit) << error;
    // The version selector goes through the component's own dispatch, not the plist. The two
    // sources must agree.
    auto call = componentcall::make(kComponentVersionSelect);
    EXPECT_EQ(UInt32(CallComponentDispatch(unit->unit(), &call)), id::kComponentVersion);
    // The vendor version is the bundle version packed as major << 16 | minor << 8 | patch.
    unsigned major = 0, minor = 0, patch = 0;
    // The bundle version must parse as exactly three dot-separated numbers. For "1.2.3" the packed
    // value is 1 << 16 | 2 << 8 | 3 = 66051.
    ASSERT_EQ(std::sscanf(id::kBundleVersion, "%u.%u.%u", &major, &minor, &patch), 3);
    EXPECT_EQ(id::kVendorVersion, SInt32(major << 16 | minor << 8 | patch));
}

TEST_F(LoadedBundle, ExportsOnlyItsEntryPoints) {
    const std::string binary =
        std::string(QUILLFEN_TEST_BUNDLE) + "/Contents/" + platformFolder() + "/Quillfen";
    // RTLD_NOLOAD returns a handle only if the binary is already loaded, here by the fixture, so
    // no second copy is mapped. The dlclose below drops just the reference taken here.
    void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(dlsym(library, "QuillfenEntry"), nullptr);
    // Mangled C++ symbols of the unit's base class and processing method must not be visible from
    // outside. Only the entry point named in the plist may be exported.
    EXPECT_EQ(dlsym(library, "_ZN6AUBase12DoInitializeEv"), nullptr);
    EXPECT_EQ(dlsym(library, "_ZN8Quillfen16processReplacingEPPfS1_i"), nullptr);
    dlclose(library);
}

// A fixed seed makes each call with the same seed yield identical samples, uniform in [-0.6, 0.6).
std::vector<float> noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.6f, 0.6f);
    std::vector<float> v(n);
    for (float& s : v)
        s = dist(rng);
    return v;
}

// Renders n frames of two noise channels in blocks; returns the left output.
std::vector<float> renderNoise(HostUnit& unit, size_t n, UInt32 block) {
    auto left = noise(n, 1), right = noise(n, 2);
    std::vector<float> outL(n), outR(n);
    for (size_t at = 0; at < n; at += block) {
        // The last block is shortened to what is left. With n = 20000 and block = 1000 every block
        // is full, but with block = 3000 the seventh would be 2000 frames.
        UInt32 frames = UInt32(std::min<size_t>(block, n - at));
        const float* in[2] = {left.data() + at, right.data() + at};
        float* out[2] = {outL.data() + at, outR.data() + at};
        EXPECT_EQ(unit.render(in, out, frames), noErr);
    }
    return outL;
}

TEST_F(LoadedBundle, RendersSavesAndRestoresLikeAHost) {
    // The live CoreFoundation object count is taken before any unit exists. It is compared once
    // all three units are gone, so a leak in open, save or restore shows as a difference.
    const CFIndex live = CFRuntimeLiveObjectCount();
    const BundleComponent* effect = bundle->find(kEffect);
    auto unit = HostUnit::open(effect->component, error);
    ASSERT_TRUE(unit) << error;
    ASSERT_EQ(unit->prepare(2, 2, 48000.0, 4096), noErr);
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, float>>{{"tresh.length", 0.01f},
                                                    {"threshold", 1.0f},
                                                    {"direction", 0.0f},
                                                    {"delay-len", 0.05f},
                                                    {"filter-cutoff", 0.4f},
                                                    {"filter-reso", 0.6f}}) {
        // Parameters are found by name, and a negative id means the name is unknown.
        long id = unit->findParameter(name);
        ASSERT_GE(id, 0) << name;
        ASSERT_EQ(unit->setParameter(AudioUnitParameterID(id), value), noErr) << name;
    }
    // The exact display text, trailing space included, is compared.
    EXPECT_EQ(unit->displayText(AudioUnitParameterID(unit->findParameter("direction"))), "down ");
    auto first = renderNoise(*unit, 20000, 1000);
    for (float s : first)
        ASSERT_TRUE(s >= -1.0f && s <= 1.0f);

    // State to an .aupreset-style file and back into a fresh instance: it sounds the same.
    CFPropertyListRef state = nullptr;
    ASSERT_EQ(unit->saveState(state), noErr);
    // The state goes through XML bytes in a file and back. Only its serialised form reaches the
    // new instance, as with a preset saved by a host.
    CFDataRef xml =
        CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    CFRelease(state);
    const quillfen::test::TempFolder folder;
    const fs::path file = folder / "state.aupreset";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(CFDataGetBytePtr(xml)), CFDataGetLength(xml));
    CFRelease(xml);
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file can go once its bytes are in memory, since the restore parses the string.
    fs::remove(file);
    CFDataRef data =
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
    CFPropertyListRef read = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
    CFRelease(data);
    ASSERT_NE(read, nullptr);

    auto again = HostUnit::open(effect->component, error);
    ASSERT_TRUE(again) << error;
    ASSERT_EQ(again->prepare(2, 2, 48000.0, 4096), noErr);
    // The restore comes after prepare, on an initialised unit, as a host loading a preset into a
    // running instance would do it.
    ASSERT_EQ(again->restoreState(read), noErr);
    CFRelease(read);
    auto fresh = HostUnit::open(effect->component, error);
    ASSERT_EQ(fresh->prepare(2, 2, 48000.0, 4096), noErr);
    auto restoredSound = renderNoise(*again, 20000, 1000);
    // Exact equality holds only if the saved state carries every parameter set above. Both renders
    // start from an instance that has not rendered before.
    EXPECT_EQ(restoredSound, first);
    // A fresh instance with default parameters must differ, which shows the match above comes from
    // the restored state.
    EXPECT_NE(renderNoise(*fresh, 20000, 1000), first); // the defaults sound different

    // All units are released before the count is checked, so their objects are no longer live.
    unit.reset();
    again.reset();
    fresh.reset();
    EXPECT_EQ(CFRuntimeLiveObjectCount(), live);
}

TEST_F(LoadedBundle, FactoryPresetsAreThePrograms) {
    auto unit = HostUnit::open(bundle->find(kEffect)->component, error);
    ASSERT_EQ(unit->prepare(1, 2, 44100.0, 512), noErr);
    auto presets = unit->factoryPresets();
    // The presets are indexed 0 to 15. Index 16, one past the end, must be refused with an
    // invalid-value error rather than clamped.
    ASSERT_EQ(presets.size(), 16u);
    EXPECT_EQ(presets[15].second, "Init Preset 15");
    EXPECT_EQ(unit->choosePreset(15), noErr);
    EXPECT_EQ(unit->choosePreset(16), kAudioUnitErr_InvalidPropertyValue);
}

TEST(HostIdentity, OurOwnIdentityBundleReads) {
    std::string error;
    EXPECT_TRUE(adoptHostIdentity(QUILLFEN_TEST_HOST_IDENTITY, error)) << error;
    // Once adopted, the host identity answers as the process's main bundle, and dropping it leaves
    // no main bundle at all.
    CFStringRef id = CFBundleGetIdentifier(CFBundleGetMainBundle());
    EXPECT_TRUE(CFEqual(id, CFSTR("com.veldrani.quillfen.host")));
    dropHostIdentity();
    EXPECT_EQ(CFBundleGetMainBundle(), nullptr);
    // A failed adopt names the plist path it tried to read.
    EXPECT_FALSE(adoptHostIdentity("/nonexistent", error));
    EXPECT_NE(error.find("/nonexistent/Contents/Info.plist"), std::string::npos);
}

// Loads a copy of the real bundle damaged by damage and expects a refusal that mentions text.
void expectRefused(const fs::path& root, const std::string& what,
                   const std::function<void(const fs::path&)>& damage, const std::string& text) {
    const fs::path copy = root / "Quillfen.component";
    // The copy is wiped and remade for every case, so one case's damage never carries into the
    // next.
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(QUILLFEN_TEST_BUNDLE, copy, fs::copy_options::recursive);
    damage(copy);
    std::string error;
    // Each damaged copy must be refused with a null result. The message must contain the expected
    // text and stay on one line.
    EXPECT_EQ(PluginBundle::load(copy.string(), error), nullptr) << what;
    EXPECT_NE(error.find(text), std::string::npos) << what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << what << ": " << error;
}

// A copy of the real bundle to damage, one way per case.
TEST(BrokenBundles, AreRefusedWithAMessageNamingTheFile) {
    const quillfen::test::TempFolder folder{"quillfen-broken"};
    const fs::path root = folder / "copy";
    const struct {
        const char* what;
        std::function<void(const fs::path&)> damage;
        const char* mentions;
    } cases[] = {
        {"no folder", [](const fs::path& b) { fs::remove_all(b); }, "no such bundle folder"},
        {"no Info.plist", [](const fs::path& b) { fs::remove(b / "Contents/Info.plist"); },
         "Info.plist: no such file"},
        {"malformed Info.plist",
         [](const fs::path& b) {
             // A plist cut off inside an open key does not parse.
             std::ofstream(b / "Contents/Info.plist") << "<plist><dict><key>";
         },
         "Info.plist: "},
        {"no binary", [](const fs::path& b) { fs::remove_all(b / "Contents" / platformFolder()); },
         "cannot be loaded"},
        {"an executable name with a path",
         [](const fs::path& b) {
             std::ifstream in(b / "Contents/Info.plist");
             std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             // 25 is the length of the replaced element, 8 + 8 + 9 characters. The executable name
             // becomes a relative path that points out of the bundle.
             s.replace(s.find("<string>Quillfen</string>"), 25, "<string>../../x</string>");
             std::ofstream(b / "Contents/Info.plist") << s;
         },
         "CFBundleExecutable"},
        {"an unknown entry point",
         [](const fs::path& b) {
             std::ifstream in(b / "Contents/Info.plist");
             std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             // 30 is the length of the entry element, 8 + 13 + 9 characters.
             s.replace(s.find("<string>QuillfenEntry</string>"), 30, "<string>Nothing</string>");
             std::ofstream(b / "Contents/Info.plist") << s;
         },
         "no entry point 'Nothing'"},
    };
    for (const auto& c : cases)
        expectRefused(root, c.what, c.damage, c.mentions);
}

// dlsym on the bundle's handle also finds what its dependencies define: the C library's
// functions are no entry point of the bundle.
TEST(BrokenBundles, RefuseAnEntryPointFromAnotherLibrary) {
    const quillfen::test::TempFolder folder{"quillfen-foreign"};
    const fs::path root = folder / "copy";
    // Each of these is defined by the C library or the loader, which the bundle's handle reaches
    // through its dependencies.
    for (const char* symbol : {"exit", "free", "abort", "dlopen"}) {
        const std::string name = symbol;
        expectRefused(
            root, symbol,
            [&](const fs::path& b) {
                std::ifstream in(b / "Contents/Info.plist");
                std::string s((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
                // The same 30-character entry element is replaced, this time with the library
                // symbol's name.
                s.replace(s.find("<string>QuillfenEntry</string>"), 30,
                          "<string>" + name + "</string>");
                std::ofstream(b / "Contents/Info.plist") << s;
            },
            "'" + name + "' for Veldrani: Quillfen is not defined by the bundle's binary");
    }
}

// A binary that is another library under the bundle's name: the C library through a link
// (whose exit would be taken for the entry and end the host), or through a hard link inside
// the bundle, which dlopen answers with the copy already loaded.
TEST(BrokenBundles, RefuseABinaryThatIsAnotherLibrary) {
    const fs::path root =
        fs::temp_directory_path() / ("quillfen-foreign-binary-" + std::to_string(getpid()));
    Dl_info libc{};
    // dladdr on exit reports the file of the library that defines it. canonical below resolves any
    // links in that path to the real file.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&exit), &libc), 0);
    const fs::path real = fs::canonical(libc.dli_fname);
    const struct {
        const char* what;
        std::function<void(const fs::path&)> place;
    } cases[] = {
        {"a link to the C library",
         [&](const fs::path& binary) { fs::create_symlink(libc.dli_fname, binary); }},
        {"a link to a hard link of the C library in the bundle",
         [&](const fs::path& binary) {
             // Across file systems no hard link can be made: then the binary is the link.
             std::error_code ec;
             // The hard link sits beside the binary under a plain name, so the relative link below
             // resolves inside the bundle.
             fs::create_hard_link(real, binary.parent_path() / "libc.so.6", ec);
             // If the hard link failed, ec is set and the binary instead links straight to the
             // real library by absolute path.
             fs::create_symlink(ec ? real : fs::path("libc.so.6"), binary);
         }},
    };
    for (const auto& c : cases)
        expectRefused(
            root, c.what,
            [&](const fs::path& b) {
                const fs::path binary = b / "Contents" / platformFolder() / "Quillfen";
                fs::remove(binary);
                c.place(binary);
                std::ifstream in(b / "Contents/Info.plist");
                std::string s((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
                // The entry point becomes exit. If the binary were accepted, calling the entry
                // would end the host.
                s.replace(s.find("<string>QuillfenEntry</string>"), 30, "<string>exit</string>");
                std::ofstream(b / "Contents/Info.plist") << s;
            },
            "Quillfen: is ");
    fs::remove_all(root);
}

} // namespace
