#include "Commands.h"

#include <cctype>
#include <filesystem>
#include <functional>
#include <ostream>

#include "editing/DocumentRules.h"
#include "editing/StructureEditing.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::cli {
namespace {

const OptionSpec kName{"--name", true};
const OptionSpec kDesc{"--desc", true};

// Opens the database, runs one change and saves it only when the change was
// made: a refused change leaves the settings file unsaved and the tables as
// they were.
int RunChange(const std::string& path, std::ostream& out, std::ostream& err,
              const std::function<EditResult(CTandrelDoc&)>& change) {
    CTandrelDoc doc;
    ApplyProgramRules(doc);
    if (!doc.Open(path)) {
        err << doc.LastError() << "\n";
        return kExitFailed;
    }
    const EditResult result = change(doc);
    if (!result.ok) {
        err << result.error << "\n";
        doc.Close();
        return kExitFailed;
    }
    if (!doc.Save()) {
        err << doc.LastError() << "\n";
        doc.Close();
        return kExitFailed;
    }
    doc.Close();
    out << result.id << "\n";
    return kExitOk;
}

uint8_t ParseChannel(const std::string& text) {
    if (text.size() == 1 && std::toupper(static_cast<unsigned char>(text[0])) == 'A')
        return kChannelA;
    if (text.size() == 1 && std::toupper(static_cast<unsigned char>(text[0])) == 'B')
        return kChannelB;
    throw UsageError("--channel must be A or B, not '" + text + "'");
}

}  // namespace

const std::vector<Command>& AllCommands() {
    static const std::vector<Command> commands = {
        {"new", "DB.tdf", 1, {}, RunNew},
        {"info", "DB.tdf [--json]", 1, {{"--json", false}}, RunInfo},
        {"add-unit", "DB.tdf [--name N] [--desc D]", 1, {kName, kDesc}, RunAddUnit},
        {"add-point",
         "DB.tdf UNIT [--name N] [--desc D] [--kind 0-4] [--channel A|B]",
         2,
         {kName, kDesc, {"--kind", true}, {"--channel", true}},
         RunAddPoint},
        {"add-measure",
         "DB.tdf UNIT POINT [--typical ID] [--name N] [--desc D]",
         3,
         {kName, kDesc, {"--typical", true}},
         RunAddMeasure},
        {"add-route", "DB.tdf UNIT [--name N] [--desc D]", 2, {kName, kDesc}, RunAddRoute},
        {"assign", "DB.tdf UNIT ROUTE POINT MEASURE", 5, {}, RunAssign},
        {"delete",
         "DB.tdf unit UNIT | point UNIT POINT | measure UNIT POINT MEASURE | route UNIT ROUTE | "
         "data UNIT POINT MEASURE DATASET",
         3,
         {},
         RunDelete,
         6},
        {"tree", "DB.tdf", 1, {}, RunTree},
        {"load-routes", "DB.tdf CARD_DIR [UNIT/ROUTE ...]", 2, {}, RunLoadRoutes, 0xFFFF},
        {"upload",
         "DB.tdf CARD_DIR [UNIT ... | free] [--take-mismatched]",
         2,
         {{"--take-mismatched", false}},
         RunUpload,
         0xFFFF},
        {"report",
         "DB.tdf structure|status|data [UNIT [POINT [MEASURE]]] | free | balancing UNIT JOB "
         "[--rtf FILE] [--pdf FILE]",
         2,
         {{"--rtf", true}, {"--pdf", true}},
         RunReport,
         5},
        {"export",
         "DB.tdf UNIT POINT MEASURE DATASET [--csv FILE] [--uff FILE]",
         5,
         {{"--csv", true}, {"--uff", true}},
         RunExport},
        {"sync",
         "DB.tdf --to CONNINFO [--samples] [--schema NAME] [--moved]",
         1,
         {{"--to", true}, {"--samples", false}, {"--schema", true}, {"--moved", false}},
         RunSync},
        {"fleet", "CONNINFO [--schema NAME]", 1, {{"--schema", true}}, RunFleet},
    };
    return commands;
}

const Command* FindCommand(const std::string& name) {
    for (const auto& c : AllCommands())
        if (name == c.name) return &c;
    return nullptr;
}

void PrintUsage(std::ostream& os) {
    os << "usage: tandrel-cli COMMAND ...\n";
    for (const auto& c : AllCommands()) os << "  tandrel-cli " << c.name << " " << c.usage << "\n";
    os << "Objects are named by their decimal IDs. Exit status: 0 done, 1 refused or failed, 2 bad "
          "usage.\n"
          "tandrel-cli help COMMAND says what a command does; tandrel-cli --version prints the "
          "version.\n";
}

int RunNew(const Arguments& args, std::ostream& out, std::ostream& err) {
    const std::string& path = args.at(0);
    // Tables or a log left under the name may be all that is left of another
    // database: a new one would replace them, so they are refused like a .tdf.
    for (const auto& name : DatabaseFileNames(path)) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(name, ec))) {
            err << FormatText(LoadString(str::kFileExists).c_str(), name.c_str()) << "\n";
            return kExitFailed;
        }
    }
    CTandrelDoc doc;
    ApplyProgramRules(doc);
    doc.NewDatabase();
    if (!doc.SaveAs(path)) {
        err << doc.LastError() << "\n";
        return kExitFailed;
    }
    const Glid glid = doc.glid();
    doc.Close();
    // The desktop program keeps counting new databases across runs; so do we.
    Settings().Save();
    out << FormatText("Created the database %s, GLID=0x%016llx", path.c_str(),
                      static_cast<unsigned long long>(glid))
        << "\n";
    return kExitOk;
}

int RunAddUnit(const Arguments& args, std::ostream& out, std::ostream& err) {
    const std::string name = args.value("--name"), desc = args.value("--desc");
    return RunChange(args.at(0), out, err,
                     [&](CTandrelDoc& doc) { return AddUnit(doc, name, desc); });
}

int RunAddPoint(const Arguments& args, std::ostream& out, std::ostream& err) {
    const uint16_t unit = ParseId(args.at(1), "UNIT");
    const auto kind =
        static_cast<uint8_t>(args.has("--kind") ? ParseNumber(args.value("--kind"), 0, 4, "--kind")
                                                : unsigned{kPointVibration});
    const uint8_t channel =
        args.has("--channel") ? ParseChannel(args.value("--channel")) : uint8_t{kChannelA};
    const std::string name = args.value("--name"), desc = args.value("--desc");
    return RunChange(args.at(0), out, err, [&](CTandrelDoc& doc) {
        return AddPoint(doc, unit, name, desc, kind, channel);
    });
}

int RunAddMeasure(const Arguments& args, std::ostream& out, std::ostream& err) {
    const uint16_t unit = ParseId(args.at(1), "UNIT");
    const uint16_t point = ParseId(args.at(2), "POINT");
    const uint16_t typical =
        args.has("--typical") ? ParseId(args.value("--typical"), "--typical") : 0;
    const std::string name = args.value("--name"), desc = args.value("--desc");
    return RunChange(args.at(0), out, err, [&](CTandrelDoc& doc) {
        return AddMeasure(doc, unit, point, typical, name, desc);
    });
}

int RunAddRoute(const Arguments& args, std::ostream& out, std::ostream& err) {
    const uint16_t unit = ParseId(args.at(1), "UNIT");
    const std::string name = args.value("--name"), desc = args.value("--desc");
    return RunChange(args.at(0), out, err,
                     [&](CTandrelDoc& doc) { return AddRoute(doc, unit, name, desc); });
}

int RunAssign(const Arguments& args, std::ostream& out, std::ostream& err) {
    const uint16_t unit = ParseId(args.at(1), "UNIT");
    const uint16_t route = ParseId(args.at(2), "ROUTE");
    const uint16_t point = ParseId(args.at(3), "POINT");
    const uint16_t measure = ParseId(args.at(4), "MEASURE");
    return RunChange(args.at(0), out, err, [&](CTandrelDoc& doc) {
        return AssignMeasureToRoute(doc, unit, route, point, measure);
    });
}

}  // namespace tandrel::cli
