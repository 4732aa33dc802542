/*
 * Reads and writes property-list files, and checks the saved unit state they hold.
 * createPropertyListFromFile reads a whole file under a size cap and parses it with
 * CoreFoundation. writePropertyListFile serialises to XML through an OutputFile that is committed
 * only after a full write. summarizeState turns a state dictionary into a StateSummary,
 * type-checking each known key and walking the "data" parameter blocks with AUStateBlockReader.
 * checkStateFor adds the version and identity checks, and readPresetLibrary applies reading and
 * summarising to every .aupreset in a folder, collecting a message for each file it leaves out.
 */
#include "host/PresetFile.h"
#include "host/OutputFile.h"
#include "host/PluginBundle.h"
#include "platform/audiounit/AUStateData.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace quillfen::host {
namespace {

// Far beyond any saved state or Info.plist; a bigger file is not one.
constexpr std::uintmax_t kLargestPropertyListFile = 16u << 20;

// A one-word type name for messages; any type not listed is called "value".
const char* typeName(CFTypeRef value) {
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) return "string";
    if (type == CFNumberGetTypeID()) return "number";
    if (type == CFBooleanGetTypeID()) return "boolean";
    if (type == CFDataGetTypeID()) return "data";
    if (type == CFDictionaryGetTypeID()) return "dictionary";
    if (type == CFArrayGetTypeID()) return "array";
    return "value";
}

// Strings come back quoted, numbers by value, and containers by size. A float goes through %g, so
// 0.5 gives "0.5" and 1e20 gives "1e+20"; a data value gives, for example, "data, 12 bytes".
std::string describe(CFTypeRef value) {
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) return "\"" + CFStringGetStdString(value) + "\"";
    if (type == CFNumberGetTypeID()) {
        if (CFNumberIsFloatType(CFNumberRef(value))) {
            double d = 0;
            CFNumberGetValue(CFNumberRef(value), kCFNumberFloat64Type, &d);
            char text[32];
            std::snprintf(text, sizeof text, "%g", d);
            return text;
        }
        SInt64 n = 0;
        CFNumberGetValue(CFNumberRef(value), kCFNumberSInt64Type, &n);
        return std::to_string(n);
    }
    if (type == CFDataGetTypeID())
        return "data, " + std::to_string(CFDataGetLength(CFDataRef(value))) + " bytes";
    if (type == CFDictionaryGetTypeID())
        return "dictionary, " + std::to_string(CFDictionaryGetCount(CFDictionaryRef(value))) +
               " entries";
    if (type == CFArrayGetTypeID())
        return "array, " + std::to_string(CFArrayGetCount(CFArrayRef(value))) + " items";
    if (type == CFBooleanGetTypeID())
        return CFBooleanGetValue(CFBooleanRef(value)) ? "true" : "false";
    return typeName(value);
}

// A 32-bit number under key: absent is fine (false), anything but a number is an error.
bool readNumber(CFDictionaryRef d, const char* key, SInt32& out, bool& present,
                std::string& error) {
    // key is turned into a CFString only for the lookup and released at once; value is borrowed
    // from d.
    CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    CFTypeRef value = CFDictionaryGetValue(d, name);
    CFRelease(name);
    present = value != nullptr;
    if (!value) return true;
    if (CFGetTypeID(value) != CFNumberGetTypeID()) {
        error = std::string("\"") + key + "\" is a " + typeName(value) + ", not a number";
        return false;
    }
    // The value is read as 64 bits so that both the signed and the unsigned 32-bit ranges fit
    // before the check.
    SInt64 n = 0;
    CFNumberGetValue(CFNumberRef(value), kCFNumberSInt64Type, &n);
    // Codes are written as signed or unsigned 32-bit numbers; both read the same.
    if (n < INT32_MIN || n > UINT32_MAX) {
        error = std::string("\"") + key + "\" is out of range";
        return false;
    }
    // Going through UInt32 keeps the bits. 4294967295 and -1 both become -1, and 1635083896
    // ("aufx") stays as it is.
    out = SInt32(UInt32(n));
    return true;
}

// Parameter blocks, read as the unit reads them; a scope the unit cannot have is refused too.
bool readBlocks(CFDataRef data, StateSummary& summary, std::string& error) {
    const size_t length = size_t(CFDataGetLength(data));
    const auto badScope = [&](const AUStateBlock& block) {
        error = "\"data\" has a block for scope " + std::to_string(block.scope) + " at byte " +
                std::to_string(block.offset) + " (only 0, 1 and 2 exist)";
        return false;
    };
    // Next fills block and returns false at the end or on a fault; GetFault then tells which of
    // the two it was.
    AUStateBlockReader reader(CFDataGetBytePtr(data), length);
    AUStateBlock block;
    while (reader.Next(block)) {
        // A block with a bad scope stops the walk before any of its entries are added to the
        // summary.
        if (block.scope > 2) return badScope(block);
        for (UInt32 i = 0; i < block.count; ++i)
            summary.parameters.push_back(
                {block.scope, block.element, block.EntryID(i), block.EntryValue(i)});
        ++summary.dataBlocks;
    }
    switch (reader.GetFault()) {
    case AUStateBlockReader::kNoFault:
        return true;
    case AUStateBlockReader::kShortHeader:
        error = "\"data\" ends inside a block header at byte " + std::to_string(block.offset);
        return false;
    case AUStateBlockReader::kPastEnd:
        // A block that runs short may also have a bad scope, and the scope is reported first as
        // the more specific fault.
        if (block.scope > 2) return badScope(block);
        error = "\"data\" has a block of " + std::to_string(block.count) +
                " parameters that runs past its end (" + std::to_string(length) + " bytes)";
        return false;
    }
    // Any other fault value fails without changing error.
    return false;
}

} // namespace

CFPropertyListRef createPropertyListFromFile(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // status follows symbolic links, so a link to a regular file is accepted. Any error, such as a
    // missing parent folder, gives a status for which exists() is false, and it reads as "no such
    // file".
    const auto status = fs::status(path, ec);
    if (!fs::exists(status)) {
        error = path + ": no such file";
        return nullptr;
    }
    if (!fs::is_regular_file(status)) {
        error = path + ": not a file";
        return nullptr;
    }
    // Read to the end (files of /proc say they hold 0 bytes), never past the largest size.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot be read (" + std::strerror(errno) + ")";
        return nullptr;
    }
    std::string bytes;
    int readErrno = 0;
    // Reads 64 KiB at a time. EINTR retries the read, 0 means end of file, and an error keeps its
    // errno. Stopping once past the cap of 16777216 bytes reads at most one chunk too many, which
    // is enough to know the file is too large.
    for (char chunk[65536];;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readErrno = errno;
        if (n <= 0) break;
        bytes.append(chunk, size_t(n));
        if (bytes.size() > kLargestPropertyListFile) break;
    }
    ::close(fd);
    if (readErrno) {
        error = path + ": cannot be read (" + std::strerror(readErrno) + ")";
        return nullptr;
    }
    if (bytes.size() > kLargestPropertyListFile) {
        error = path + ": too large for a property list (over 16 MiB)";
        return nullptr;
    }
    // Emptiness is judged by what was read, not by the reported size, so a /proc file reporting 0
    // bytes still gets through when it holds content.
    if (bytes.empty()) {
        error = path + ": is empty";
        return nullptr;
    }
    // A byte-order mark, or XML whose first characters are 16 bits wide.
    const auto starts = [&bytes](std::string_view prefix) {
        return bytes.size() >= prefix.size() && bytes.compare(0, prefix.size(), prefix) == 0;
    };
    using namespace std::string_view_literals;
    // The "<\0?\0" and "\0<\0?" forms catch "<?" in either byte order when the file has no
    // byte-order mark.
    if (starts("\xFE\xFF"sv) || starts("\xFF\xFE"sv) || starts("<\0?\0"sv) || starts("\0<\0?"sv)) {
        error = path + ": UTF-16 is not read; save it as UTF-8";
        return nullptr;
    }
    CFDataRef data =
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
    CFErrorRef cfError = nullptr;
    // Option 0 requests immutable containers, and the format is not asked for.
    CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, &cfError);
    CFRelease(data);
    // The reader's account quotes the text at fault: only for a file that is a property list
    // at least in its first bytes, never for some other file named by mistake.
    const bool looksLikePlist = starts("bplist") || starts("<?xml") || starts("<plist") ||
                                starts("<!DOCTYPE plist") || starts("\xEF\xBB\xBF<?xml"sv);
    // cfError is released in both failure branches, whichever message is built.
    if (!plist && !looksLikePlist) {
        error = path + ": not a property list (it begins with neither <?xml, <plist nor bplist)";
        if (cfError) CFRelease(cfError);
    } else if (!plist) {
        error = path + ": not a property list";
        if (cfError) {
            CFStringRef description = CFErrorCopyDescription(cfError);
            if (description) {
                // The reader quotes the text at fault, which may be anything: keep one line.
                std::string why = CFStringGetStdString(description);
                for (char& c : why)
                    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
                error += " (" + why + ")";
                CFRelease(description);
            }
            CFRelease(cfError);
        }
    }
    return plist;
}

bool writePropertyListFile(CFPropertyListRef state, const std::string& path, std::string& error) {
    // OutputFile checks the destination before anything is serialised. On every return without a
    // commit, its destructor removes the unfinished file.
    OutputFile file(path);
    if (!file.ok()) {
        error = file.error();
        return false;
    }
    CFDataRef xml =
        CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    if (!xml) {
        error = path + ": the state cannot be written as a property list";
        return false;
    }
    const bool written = file.write(CFDataGetBytePtr(xml), size_t(CFDataGetLength(xml)));
    CFRelease(xml);
    // commit is attempted only after a full write, and either failure reports OutputFile's own
    // message.
    if (!written || !file.commit()) {
        error = file.error();
        return false;
    }
    return true;
}

bool summarizeState(CFPropertyListRef state, StateSummary& summary, std::string& error) {
    // Reset first, so nothing from an earlier call survives; fields filled before a failure do
    // remain.
    summary = StateSummary{};
    if (!state || CFGetTypeID(state) != CFDictionaryGetTypeID()) {
        error = std::string("the top level is a ") + (state ? typeName(state) : "nothing") +
                ", not a dictionary";
        return false;
    }
    auto d = CFDictionaryRef(state);
    const CFIndex count = CFDictionaryGetCount(d);
    // Keys and values are copied into parallel arrays, both borrowed from d.
    std::vector<const void*> keys(static_cast<size_t>(count)), values(keys.size());
    CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) {
        // Every key must be a string before any key is read by name.
        if (CFGetTypeID(keys[size_t(i)]) != CFStringGetTypeID()) {
            error = "a key is not a string";
            return false;
        }
        summary.keys.emplace_back(CFStringGetStdString(keys[size_t(i)]),
                                  describe(values[size_t(i)]));
    }
    // Pairs sort by key; keys in a dictionary are distinct, so the description never decides the
    // order.
    std::sort(summary.keys.begin(), summary.keys.end());

    // present[0] is for version, then there is one flag per identity code. Identity counts only
    // when all three are numbers, so type and subtype without manufacturer leaves hasIdentity
    // false.
    bool present[4] = {};
    SInt32 codes[3] = {};
    if (!readNumber(d, "version", summary.version, present[0], error) ||
        !readNumber(d, "type", codes[0], present[1], error) ||
        !readNumber(d, "subtype", codes[1], present[2], error) ||
        !readNumber(d, "manufacturer", codes[2], present[3], error))
        return false;
    summary.hasVersion = present[0];
    summary.hasIdentity = present[1] && present[2] && present[3];
    summary.component.componentType = OSType(codes[0]);
    summary.component.componentSubType = OSType(codes[1]);
    summary.component.componentManufacturer = OSType(codes[2]);

    if (CFTypeRef name = CFDictionaryGetValue(d, CFSTR("name"))) {
        if (CFGetTypeID(name) != CFStringGetTypeID()) {
            error = std::string("\"name\" is a ") + typeName(name) + ", not a string";
            return false;
        }
        summary.name = CFStringGetStdString(name);
    }
    // hasData and dataBytes are set before the blocks are read, so a failure in the blocks still
    // leaves them reporting the value's length.
    if (CFTypeRef data = CFDictionaryGetValue(d, CFSTR("data"))) {
        if (CFGetTypeID(data) != CFDataGetTypeID()) {
            error = std::string("\"data\" is a ") + typeName(data) + ", not data";
            return false;
        }
        summary.hasData = true;
        summary.dataBytes = size_t(CFDataGetLength(CFDataRef(data)));
        if (!readBlocks(CFDataRef(data), summary, error)) return false;
    }
    return true;
}

bool checkStateFor(CFPropertyListRef state, const ComponentDescription& component,
                   std::string& error) {
    StateSummary summary;
    if (!summarizeState(state, summary, error)) return false;
    // version must be present and equal to 0. An absent version and a version of 1 both fail, each
    // with its own message.
    if (!summary.hasVersion || summary.version != 0) {
        error = summary.hasVersion ? "\"version\" is " + std::to_string(summary.version) +
                                         "; only version 0 is known"
                                   : "\"version\" is missing";
        return false;
    }
    if (!summary.hasIdentity) {
        error = "\"type\", \"subtype\" or \"manufacturer\" is missing";
        return false;
    }
    const auto name = [](const ComponentDescription& c) {
        return fourCharString(c.componentType) + "/" + fourCharString(c.componentSubType) + "/" +
               fourCharString(c.componentManufacturer);
    };
    // Both sides are named with fourCharString, for example "a preset of another component
    // (aufx/abcd/Efgh, not aufx/wxyz/Efgh)".
    if (summary.component.componentType != component.componentType ||
        summary.component.componentSubType != component.componentSubType ||
        summary.component.componentManufacturer != component.componentManufacturer) {
        error = "a preset of another component (" + name(summary.component) + ", not " +
                name(component) + ")";
        return false;
    }
    // A state without "data" still passes if it has a "vstdata" key, whose value is not examined
    // here.
    if (!summary.hasData && !CFDictionaryContainsKey(CFDictionaryRef(state), CFSTR("vstdata"))) {
        error = "\"data\" is missing";
        return false;
    }
    return true;
}

std::string defaultPresetLibraryPath() {
    return executableFolder() + "/presets";
}

bool readPresetLibrary(const std::string& folder, std::vector<LibraryPreset>& presets,
                       std::vector<std::string>& skipped, std::string& error) {
    namespace fs = std::filesystem;
    presets.clear();
    skipped.clear();
    std::error_code ec;
    std::vector<std::string> paths;
    // Iterating with an error_code means a folder that cannot be listed, even part way through,
    // fails the whole call. Names are filtered only by their .aupreset extension; whether each one
    // is a file is left to createPropertyListFromFile.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".aupreset") paths.push_back(it->path().string());
    if (ec) {
        error = folder + ": the preset library cannot be read (" + ec.message() + ")";
        return false;
    }
    // Sorting the paths gives the skipped messages a fixed order.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        std::string fault;
        CFPropertyListRef state = createPropertyListFromFile(path, fault);
        if (!state) {
            skipped.push_back(fault);
            continue;
        }
        StateSummary summary;
        const bool read = summarizeState(state, summary, fault);
        // description is looked up only after summarizeState succeeds, since only then is state
        // known to be a dictionary.
        const CFTypeRef description =
            read ? CFDictionaryGetValue(CFDictionaryRef(state), CFSTR("description")) : nullptr;
        LibraryPreset preset{summary.name, CFStringGetStdString(description), path};
        // state is released once its strings have been copied into preset.
        CFRelease(state);
        std::string why = path;
        if (!read)
            why += ": " + fault;
        else if (preset.name.empty() || preset.description.empty())
            why += ": a library preset needs a \"name\" and a \"description\"";
        else
            presets.push_back(preset);
        // why grows beyond path only when a fault was appended, so a good preset adds nothing to
        // skipped.
        if (why.size() > path.size()) skipped.push_back(why);
    }
    // The final order is by name. std::sort is not stable, so presets sharing a name keep no fixed
    // order among themselves.
    std::sort(presets.begin(), presets.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return true;
}

} // namespace quillfen::host
