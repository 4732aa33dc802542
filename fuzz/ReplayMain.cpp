// Runs a fuzz target over files and folders of inputs without libFuzzer, so that the test
// suite replays the corpus on every build. Exits non-zero if an input cannot be read or there
// is none.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
bool run(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", file.c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}
} // namespace

int main(int argc, char** argv) {
    size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
                if (entry.is_regular_file()) {
                    if (!run(entry.path())) return 1;
                    ++count;
                }
        } else {
            if (!run(path)) return 1;
            ++count;
        }
    }
    // A corpus that is missing its inputs replays nothing: that is no pass.
    if (count == 0) {
        std::fprintf(stderr, "no inputs to replay: the corpus is empty\n");
        return 1;
    }
    std::printf("%zu passed, 0 failed\n", count);
    return 0;
}
