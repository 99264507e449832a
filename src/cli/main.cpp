// tandrel-cli: the database operations of the desktop program, without a display.
#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Help.h"
#include "args/Arguments.h"
#include "settings/ProgramSettings.h"

int main(int argc, char** argv) {
    using namespace tandrel::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        PrintUsage(std::cerr);
        return kExitUsage;
    }
    if (args[0] == "--version") {
        PrintVersion(std::cout);
        return kExitOk;
    }
    if (args[0] == "help" && args.size() > 1) {
        const Command* command = FindCommand(args[1]);
        if (!command || args.size() > 2) {
            if (!command)
                std::cerr << "tandrel-cli help: unknown command '" << args[1] << "'\n";
            else
                std::cerr << "tandrel-cli help: one command at a time\n";
            PrintUsage(std::cerr);
            return kExitUsage;
        }
        PrintCommandHelp(std::cout, *command);
        return kExitOk;
    }
    if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        PrintUsage(std::cout);
        return kExitOk;
    }
    const Command* command = FindCommand(args[0]);
    if (!command) {
        std::cerr << "tandrel-cli: unknown command '" << args[0] << "'\n";
        PrintUsage(std::cerr);
        return kExitUsage;
    }
    try {
        args.erase(args.begin());
        const Arguments parsed = Arguments::Parse(args, command->options);
        const size_t given = parsed.positional().size();
        const size_t most = std::max(command->positionalCount, command->maxPositionalCount);
        if (given < command->positionalCount || given > most)
            throw UsageError("wrong number of arguments");
        // The same program settings as the desktop program: the scheme
        // colours and the counter of new databases come from there.
        tandrel::Settings().Load();
        return command->run(parsed, std::cout, std::cerr);
    } catch (const UsageError& e) {
        std::cerr << "tandrel-cli " << command->name << ": " << e.what() << "\n"
                  << "usage: tandrel-cli " << command->name << " " << command->usage << "\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "tandrel-cli " << command->name << ": " << e.what() << "\n";
        return kExitFailed;
    }
}
