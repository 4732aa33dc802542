// The README's examples of the command run as written: every command line of the block under
// "## The quillfen command", in a folder holding the files they name, through a shell, with
// the command found on PATH as a user's would be (pipes fail when any part does).
#include "CommandTestSupport.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The command lines of the README's command block: continuation lines joined, comments and
// optional parts ("[--json]") left out.
std::vector<std::string> readmeCommands() {
    std::ifstream in(std::string(QUILLFEN_TEST_DATA) + "/../../README.md");
    std::string line, joined;
    std::vector<std::string> commands;
    bool section = false, block = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) section = line == "## The quillfen command";
        if (!section) continue;
        if (line.rfind("```", 0) == 0) {
            if (block) break;
            block = line == "```sh";
            continue;
        }
        if (!block) continue;
        const size_t comment = line.find(" #");
        if (line.rfind('#', 0) == 0) continue;
        if (comment != std::string::npos) line.erase(comment);
        joined += line;
        if (!joined.empty() && joined.back() == '\\') {
            joined.pop_back();
            continue;
        }
        for (size_t open; (open = joined.find(" [")) != std::string::npos;)
            joined.erase(open, joined.find(']', open) + 1 - open);
        if (joined.find_first_not_of(' ') != std::string::npos) commands.push_back(joined);
        joined.clear();
    }
    return commands;
}

class ReadmeExamples : public CommandLine {};

TEST_F(ReadmeExamples, RunAsWritten) {
    const auto commands = readmeCommands();
    ASSERT_GE(commands.size(), 20u) << "the README's command block";

    // The files the examples name.
    writeAudio("drums.wav", testSignal(44100 * 8, 2), 44100);
    writeAudio("voice.wav", testSignal(44100 * 3, 1), 44100);
    writeAudio("in.wav", testSignal(44100 * 5, 2), 44100);
    {
        const Planar signal = testSignal(44100 * 2, 2);
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path("whole.flac").c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        std::vector<float> interleaved;
        for (size_t i = 0; i < signal[0].size(); ++i)
            interleaved.insert(interleaved.end(), {signal[0][i], signal[1][i]});
        sf_writef_float(file, interleaved.data(), sf_count_t(signal[0].size()));
        sf_close(file);
        const std::string flac = readText("whole.flac");
        writeText("broken.flac", flac.substr(0, flac.size() / 2));
    }
    ASSERT_EQ(run({"preset", "save", path("mine.aupreset"), "--set", "wet=0.7"}).status, 0);
    fs::copy_file(path("mine.aupreset"), path("start.aupreset"));
    fs::create_directory(folder / "bin");
    fs::create_symlink(QUILLFEN_COMMAND, folder / "bin" / "quillfen");

    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // Without a display the window says so and exits with 1, as the README says.
        const bool window = command.find("--window") != std::string::npos;
        const quillfen::test::ChildResult r = quillfen::test::runChild(
            {"/bin/bash", "-c",
             "set -o pipefail; cd '" + folder.string() + "' && unset DISPLAY && PATH='" +
                 (folder / "bin").string() + "':\"$PATH\" && " + command});
        EXPECT_EQ(r.status, window ? 1 : 0) << r.err;
        if (window) {
            EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
        }
    }
}

} // namespace
