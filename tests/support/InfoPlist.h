// The text of a bundle's Info.plist for tests that build a bundle folder: a dictionary of the
// given string entries, in order.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

inline std::string
infoPlistText(std::initializer_list<std::pair<const char*, const char*>> strings) {
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
)";
    for (const auto& [key, value] : strings)
        text += std::string("\t<key>") + key + "</key>\n\t<string>" + value + "</string>\n";
    return text + "</dict>\n</plist>\n";
}
