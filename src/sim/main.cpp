// tandrel-sim: the instrument's card without the instrument. It makes empty
// cards and records on a card what the instrument would: measures along the
// loaded routes, free data and balancing jobs.
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "args/Arguments.h"
#include "platform/Clock.h"
#include "sim/Simulator.h"
#include "tandrel_version.h"

namespace {

using namespace tandrel;

using cli::Arguments;
using cli::kExitFailed;
using cli::kExitOk;
using cli::kExitUsage;
using cli::UsageError;

// One subcommand: its name, its usage text, the exact number of positional arguments it takes, and
// options that each require a value.
struct Command {
    const char* name;
    const char* usage;  // the arguments after the name
    size_t positionalCount;
    std::vector<std::string> options;  // each takes a value
};

// The order of this table is the order in which PrintUsage lists the commands.
const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"card", "CARD_DIR", 1, {}},
        {"measure",
         "CARD_DIR [--seed N] [--rounds K] [--start YYYY-MM-DDTHH:MM:SS] [--fault KIND]",
         1,
         {"--seed", "--rounds", "--start", "--fault"}},
        {"free", "CARD_DIR [--count N]", 1, {"--count"}},
        {"balance", "CARD_DIR UNIT", 2, {}},
    };
    return commands;
}

void PrintUsage(std::ostream& os) {
    os << "usage:\n";
    for (const auto& c : Commands()) os << "  tandrel-sim " << c.name << " " << c.usage << "\n";
    os << "fault kinds: imbalance, misalignment, bearing, looseness\n";
}

// Each option of the command is accepted with a value, and the number of positional arguments must
// match exactly, or a UsageError is thrown.
Arguments Parse(const std::vector<std::string>& args, const Command& command) {
    std::vector<cli::OptionSpec> accepted;
    for (const std::string& o : command.options) accepted.push_back({o, true});
    Arguments parsed = Arguments::Parse(args, accepted);
    if (parsed.positional().size() != command.positionalCount)
        throw UsageError("wrong number of arguments");
    return parsed;
}

uint64_t Number(const std::string& text, uint64_t low, uint64_t high, const char* what) {
    return cli::ParseUnsigned(text, low, high, what);
}

// Gives nothing when the option is absent, so callers keep their defaults.
std::optional<std::string> Value(const Arguments& p, const std::string& option) {
    if (!p.has(option)) return std::nullopt;
    return p.value(option);
}

// Any command other than card, measure or free falls through to balance, which relies on the table
// holding only these four.
SimOutcome Run(const Command& command, const Arguments& p) {
    const std::string& card = p.at(0);
    const std::string name = command.name;
    if (name == "card") return MakeEmptyCard(card);
    if (name == "measure") {
        MeasureOptions options;
        if (const auto v = Value(p, "--seed")) options.seed = Number(*v, 0, UINT64_MAX, "--seed");
        if (const auto v = Value(p, "--rounds"))
            options.rounds = static_cast<unsigned>(Number(*v, 1, 1000, "--rounds"));
        // Without --start the last round is walked now, as on the instrument, and
        // the rounds before it lie a week apart before it.
        options.start = ToEpochSeconds(NowLocal()) -
                        static_cast<int64_t>(options.rounds - 1) * kSimRoundSeconds;
        if (const auto v = Value(p, "--start")) {
            const auto start = ParseSimTime(*v);
            if (!start)
                throw UsageError(
                    "--start must be a time YYYY-MM-DDTHH:MM:SS from 2000 to 2255, "
                    "not '" +
                    *v + "'");
            options.start = *start;
        }
        if (const auto v = Value(p, "--fault")) {
            const auto fault = ParseFaultKind(*v);
            // A kind that parses as None is rejected as well, so --fault always applies a real
            // fault.
            if (!fault || *fault == FaultKind::None)
                throw UsageError(
                    "--fault must be imbalance, misalignment, bearing or looseness, "
                    "not '" +
                    *v + "'");
            options.fault = *fault;
        }
        return MeasureCard(card, options);
    }
    if (name == "free") {
        // Without --count, four free data sets are recorded; free data and balancing always use
        // the default seed.
        unsigned count = 4;
        if (const auto v = Value(p, "--count"))
            count = static_cast<unsigned>(Number(*v, 1, 10000, "--count"));
        return RecordFreeData(card, count);
    }
    // UNIT must lie between 1 and 0xFFFE; the upper end is the free-data holder, which
    // RecordBalancing makes when it is missing.
    const auto unit = static_cast<uint16_t>(Number(p.at(1), 1, 0xFFFE, "UNIT"));
    return RecordBalancing(card, unit);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // --version and help are handled before command lookup, so they work without a card folder.
    if (args.empty()) {
        PrintUsage(std::cerr);
        return kExitUsage;
    }
    if (args[0] == "--version") {
        std::cout << "tandrel-sim " << kProgramVersionText << "\n";
        return kExitOk;
    }
    if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        PrintUsage(std::cout);
        return kExitOk;
    }
    const Command* command = nullptr;
    for (const auto& c : Commands())
        if (args[0] == c.name) command = &c;
    if (!command) {
        std::cerr << "tandrel-sim: unknown command '" << args[0] << "'\n";
        PrintUsage(std::cerr);
        return kExitUsage;
    }
    try {
        // The command name is removed so that only its own arguments are parsed.
        args.erase(args.begin());
        const SimOutcome outcome = Run(*command, Parse(args, *command));
        // Warnings go to standard error even when the command succeeds.
        for (const auto& warning : outcome.warnings) std::cerr << warning << "\n";
        if (!outcome.ok) {
            std::cerr << "tandrel-sim " << command->name << ": " << outcome.message << "\n";
            return kExitFailed;
        }
        std::cout << outcome.message << "\n";
        return kExitOk;
    } catch (const UsageError& e) {
        std::cerr << "tandrel-sim " << command->name << ": " << e.what() << "\n"
                  << "usage: tandrel-sim " << command->name << " " << command->usage << "\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "tandrel-sim " << command->name << ": " << e.what() << "\n";
        return kExitFailed;
    }
}
