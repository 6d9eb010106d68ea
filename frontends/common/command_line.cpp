/*
 * Walks the arguments with a single cursor, splits each into a name and a value using two lists of
 * known names, and hands the results to a callback. A mistake moves the cursor to the end, so no
 * further option is read after it and the message stays. How the loop ended decides between Run,
 * Help, Version and Error.
 */
#include "frontends/common/command_line.h"

#include <algorithm>
#include <optional>

namespace zox {

// Keeps a reference to `args` and views of the names, so the caller's strings must outlive the
// scanner.
OptionScanner::OptionScanner(const std::vector<std::string>& args, std::vector<std::string_view> flags,
                             std::vector<std::string_view> with_value)
    : args_(args), flags_(std::move(flags)), with_value_(std::move(with_value)) {}

bool OptionScanner::next() {
    auto among = [](const std::vector<std::string_view>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    auto fail = [&](std::string message) {
        error_ = std::move(message);
        at_ = args_.size();
        return false;
    };
    if (at_ >= args_.size()) return false;
    name_ = args_[at_++];
    value_.clear();
    // A flag is only ever its name: "--mute=1" is an unknown option.
    if (among(flags_, name_)) return true;
    std::optional<std::string> value;
    if (name_.rfind("--", 0) == 0) {
        // Split at the first '=': "--data=a=b" gives "--data" and "a=b". Names with a single dash
        // are looked up whole.
        if (const size_t eq = name_.find('='); eq != std::string::npos) {
            value = name_.substr(eq + 1);
            name_.resize(eq);
        }
    }
    if (!among(with_value_, name_)) {
        if (name_.empty() || name_[0] != '-') return fail("unexpected argument '" + name_ + "'");
        return fail("unknown option '" + name_ + "'");
    }
    if (!value) {
        if (at_ >= args_.size()) return fail("option '" + name_ + "' needs a value");
        // The next argument is taken whatever it looks like: "--data --mute" gives the value
        // "--mute".
        value = args_[at_++];
    }
    // Catches both "--data=" and a separate empty argument.
    if (value->empty()) return fail("option '" + name_ + "' needs a value");
    value_ = std::move(*value);
    return true;
}

CommandLineEnd::Kind scan_command_line(const std::vector<std::string>& args, std::vector<std::string_view> flags,
                                       std::vector<std::string_view> with_value, const TakeOption& take,
                                       std::string& error) {
    flags.insert(flags.begin(), {"--help", "-h", "--version"});
    OptionScanner scan(args, std::move(flags), std::move(with_value));
    while (scan.next()) {
        // Options before --help have already been through `take`, and a mistake before it ends the
        // scan with Error first; whatever follows it is not looked at.
        if (scan.name() == "--help" || scan.name() == "-h") return CommandLineEnd::Help;
        if (scan.name() == "--version") return CommandLineEnd::Version;
        error = take(scan.name(), scan.value());
        if (!error.empty()) return CommandLineEnd::Error;
    }
    error = scan.error();
    return error.empty() ? CommandLineEnd::Run : CommandLineEnd::Error;
}

}  // namespace zox
