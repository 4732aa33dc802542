// Every listing of the parameters agrees with the one parameter record: what the effect tells
// a host through the bundle (names, labels, defaults, displays), the command's info, the
// editor's captions and the README's tables. The LV2 Turtle is checked against it where the
// LV2 bundle is tested, and the README's LV2 port table against the Turtle here.
#include "CommandTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace {

using Unit = quillfen::ParameterUnit;

// The cells of every table row of the README between the heading and the next heading.
std::vector<std::vector<std::string>> tableRows(const std::string& heading) {
    std::ifstream in(std::string(QUILLFEN_TEST_DATA) + "/../../README.md");
    EXPECT_TRUE(in) << "README.md";
    std::vector<std::vector<std::string>> rows;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind('#', 0) == 0) {
            inside = line == heading;
            continue;
        }
        if (!inside || line.rfind('|', 0) != 0 || line.rfind("|---", 0) == 0) continue;
        std::vector<std::string> cells;
        std::stringstream cellsText(line.substr(1));
        std::string cell;
        while (std::getline(cellsText, cell, '|')) {
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
        }
        rows.push_back(cells);
    }
    return rows;
}

const ParameterInfo* named(const std::string& name) {
    for (const ParameterInfo& p : kParameterTable)
        if (name == p.name) return &p;
    return nullptr;
}

class ParameterRecord : public CommandLine {};

TEST_F(ParameterRecord, TheEffectAndTheCommandListIt) {
    const CommandResult info = run({"info", "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    const auto parameters = nlohmann::json::parse(info.out)["parameters"];
    ASSERT_EQ(parameters.size(), size_t(kNumParams));
    for (size_t i = 0; i < parameters.size(); ++i) {
        const ParameterInfo& p = kParameterTable[i];
        const auto& listed = parameters[i];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(listed["index"], i);
        EXPECT_EQ(listed["name"], p.name);
        EXPECT_EQ(listed["label"], p.label);
        EXPECT_EQ(listed["default"], p.hostDefault);
        EXPECT_EQ(listed["value"], p.defaultValue);
        EXPECT_EQ(listed["meaning"], p.meaning);
        if (p.words()) {
            EXPECT_EQ(listed["display"], p.word(p.wordIndex(p.defaultValue)));
        }
    }
}

TEST_F(ParameterRecord, TheEditorCaptionsItsControlsWithIt) {
    std::unique_ptr<FILE, int (*)(FILE*)> tool(popen(QUILLFEN_MAKE_BITMAPS " --captions", "r"),
                                               pclose);
    ASSERT_TRUE(tool);
    std::map<std::string, std::string> captions;
    char line[256];
    while (std::fgets(line, sizeof line, tool.get())) {
        std::string text(line);
        const size_t colon = text.find(": ");
        ASSERT_NE(colon, std::string::npos) << text;
        captions[text.substr(0, colon)] = text.substr(colon + 2, text.size() - colon - 3);
    }
    // Every parameter has its control; each control is captioned as its parameter says.
    for (int32_t i = 0; i < kNumParams; ++i)
        EXPECT_EQ(captions.count(kParameterTable[size_t(i)].name), 1u) << i;
    for (const ParameterInfo& p : kParameterTable)
        if (captions.count(p.name)) {
            EXPECT_EQ(captions[p.name], p.caption) << p.name;
        }
}

TEST_F(ParameterRecord, TheReadmeTablesAgreeWithIt) {
    // Compared as a whole, so that a failure shows the rows the record asks for.
    std::string expected, found;
    for (size_t i = 0; i < size_t(kNumParams); ++i)
        expected += "| " + std::to_string(i) + " | " + kParameterTable[i].name + " | " +
                    kParameterTable[i].meaning + " |\n";
    const auto parameters = tableRows("## Parameters");
    for (size_t r = 1; r < parameters.size(); ++r) {
        found += "|";
        for (const std::string& cell : parameters[r])
            found += " " + cell + " |";
        found += "\n";
    }
    EXPECT_EQ(found, expected) << "the README's parameter table should read:\n" << expected;

    // The units table groups parameters by unit: every parameter in one row, each row's
    // parameters of one unit.
    const auto units = tableRows("### Values in units");
    ASSERT_GT(units.size(), 1u);
    std::map<std::string, int> seen;
    for (size_t r = 1; r < units.size(); ++r) {
        std::stringstream names(units[r][0]);
        std::string name;
        const ParameterInfo* first = nullptr;
        while (std::getline(names, name, ',')) {
            name.erase(0, name.find_first_not_of(' '));
            const ParameterInfo* p = named(name);
            ASSERT_NE(p, nullptr) << "README names a parameter the effect lacks: " << name;
            ++seen[name];
            if (!first) first = p;
            // Pan, cutoff and resonance share the row of values taken as 0 … 1 only.
            const auto plain = [](Unit u) {
                return u == Unit::kPan || u == Unit::kCutoff || u == Unit::kResonance;
            };
            EXPECT_TRUE(p->unit == first->unit || (plain(p->unit) && plain(first->unit)))
                << name << " shares a row with " << first->name;
        }
    }
    for (const ParameterInfo& p : kParameterTable)
        EXPECT_EQ(seen[p.name], 1) << p.name << " in the README's units table";
}

#ifdef QUILLFEN_TEST_LV2_TURTLE
// The README's LV2 port table lists the control and time ports of every plug-in in the Turtle,
// in order, with the name a host shows, the unit and the kind of port ("control in").
TEST(ParameterRecordReadme, TheLv2PortTableAgreesWithTheTurtle) {
    std::ifstream turtle(QUILLFEN_TEST_LV2_TURTLE);
    ASSERT_TRUE(turtle) << QUILLFEN_TEST_LV2_TURTLE;
    const std::map<std::string, std::string> units = {
        {"units:ms", "ms"}, {"units:db", "dB"}, {"units:hz", "Hz"}, {"units:bpm", "BPM"}};
    // The plug-ins by subject, each its ports as "symbol | name | unit | port" lines.
    std::map<std::string, std::string> plugins;
    std::string subject, symbol, name, unit, kind;
    const auto endPort = [&] {
        if (!kind.empty() && !subject.empty())
            plugins[subject] += "`" + symbol + "` | " + name + " | " + unit + " | " + kind + "\n";
        symbol = name = unit = kind = "";
    };
    const auto quoted = [](const std::string& line) {
        const size_t open = line.find('"');
        return line.substr(open + 1, line.find('"', open + 1) - open - 1);
    };
    std::string line;
    while (std::getline(turtle, line)) {
        if (line.rfind('<', 0) == 0) {
            endPort();
            const std::string s = line.substr(1, line.find('>') - 1);
            subject = s.find('#') == std::string::npos && s.find(':', 4) != s.rfind(':') ? s : "";
        } else if (line.find("a lv2:") != std::string::npos &&
                   line.find("Port") != std::string::npos) {
            endPort();
            const bool in = line.find("lv2:InputPort") != std::string::npos;
            if (line.find("lv2:AudioPort") == std::string::npos)
                kind = std::string(line.find("atom:AtomPort") != std::string::npos ? "atom"
                                                                                   : "control") +
                       (in ? " in" : " out");
        } else if (line.find("lv2:symbol") != std::string::npos) {
            symbol = quoted(line);
        } else if (line.find("lv2:name") != std::string::npos) {
            name = quoted(line);
        } else if (const size_t at = line.find("units:unit "); at != std::string::npos) {
            const std::string u = line.substr(at + 11, line.find_first_of(" ;", at + 11) - at - 11);
            unit = units.count(u) ? units.at(u) : u;
        }
    }
    endPort();
    ASSERT_EQ(plugins.size(), 4u);

    std::string readme;
    for (const auto& cells : tableRows("## Using Quillfen in LV2 hosts"))
        if (cells.size() == 4 && cells[0].rfind('`', 0) == 0)
            readme += cells[0] + " | " + cells[1] + " | " + cells[2] + " | " + cells[3] + "\n";
    for (const auto& [uri, ports] : plugins)
        EXPECT_EQ(readme, ports) << "the README's LV2 port table should read, as " << uri
                                 << " has them:\n"
                                 << ports;
}
#endif

} // namespace
