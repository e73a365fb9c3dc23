// mdtprs's command line, read as GNU tools read theirs: a command, then
// its options anywhere before "--" (the end of the options), short ones
// bundled (-kq, -Cdir or -C dir), long ones as --name=VALUE or
// --name VALUE, "-" an operand like any other. The commands and options
// are those declared to CLI11, which stores the values; every refusal,
// usage line and help text is the program's own, said as the packers say
// theirs:
//   mdtprs: unknown command 'X'            Try 'mdtprs --help'.
//   mdtprs: --format: 'zip' is not one of: mdt, prs
//   mdtprs rebuild: too many operands      Try 'mdtprs rebuild --help'.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <utility>
#include <vector>

enum class CommandLineRead {
    RUN,
    DONE,     // --help or --version answered: status 0
    REFUSED,  // a usage error said: status 1
};

// Reads argv against the commands declared in `app`: on RUN, `command` is
// the command given, its options are stored and `operands` holds its
// operands in their order, as many as its operand declaration allows
// (the positional option, whose name is the usage line's operands, such
// as "ORIGINAL ARCHIVE [DIR]"). Help and version go to standard output.
[[nodiscard]] CommandLineRead read_command_line(CLI::App& app, const std::string& version,
                                                int argc, char** argv, CLI::App*& command,
                                                std::vector<std::string>& operands);

// The check of an option that takes one of a few names: the name (in any
// ASCII case where `any_case`) becomes its number, which CLI11 stores;
// anything else, a number among them, is refused in the program's words.
[[nodiscard]] CLI::Validator one_of_names(std::string option,
                                          std::vector<std::pair<std::string, int>> names,
                                          bool any_case);

template <class T>
[[nodiscard]] CLI::Validator one_of(std::string option,
                                    const std::vector<std::pair<std::string, T>>& names,
                                    bool any_case = false) {
    std::vector<std::pair<std::string, int>> numbered;
    numbered.reserve(names.size());
    for (const auto& n : names) {
        numbered.emplace_back(n.first, static_cast<int>(n.second));
    }
    return one_of_names(std::move(option), std::move(numbered), any_case);
}
