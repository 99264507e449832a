#include "Help.h"

#include <ostream>

#include "tandrel_version.h"

namespace tandrel::cli {

const char* CommandSummary(const std::string& name) {
    static const struct {
        const char* name;
        const char* text;
    } kSummaries[] = {
        {"new",
         "Creates a new database: the .tdf file, the twelve tables with their index files, the "
         "default typical measures and the operation log. Files of that name that a creation "
         "cut short left, holding nothing yet, are removed first; any other is refused."},
        {"info",
         "Prints the GLID, the program version stamp, the creation date, the database settings "
         "and the record counts of each table; as JSON with --json."},
        {"save-as",
         "Saves a whole copy of the database as NEW.tdf, with the same GLID (a backup) or, with "
         "--new-id, a new one (another database). A database already at NEW.tdf is replaced "
         "only once the copy is whole, and stays as it was when anything fails."},
        {"add-unit", "Adds a train; prints its ID."},
        {"add-point", "Adds a measurement point to a train; prints its ID."},
        {"add-measure",
         "Adds a measure to a point, from the typical measure --typical names when given; "
         "prints its ID."},
        {"add-route", "Adds a route to a train; prints its ID."},
        {"assign", "Assigns a point's measure to a route; prints the assignment's ID."},
        {"delete", "Deletes an object with everything that belongs to it."},
        {"tree", "Prints the database tree as indented text, each object with its status and ID."},
        {"load-routes",
         "Loads the named routes (all loadable routes when none is named) into the instrument "
         "files in CARD_DIR."},
        {"upload",
         "Uploads the recordings of the named trains (all trains on the card when none is "
         "named; 'free' names the free data) from CARD_DIR; the card is never changed. Measures "
         "whose parameters on the card differ are left out unless --take-mismatched."},
        {"report",
         "Builds a report and prints it as text, or saves it as RTF (--rtf) or A4 PDF (--pdf)."},
        {"export",
         "Prints the samples of one data set as tab-separated text, or writes them as CSV "
         "(--csv) or as a Universal File Format dataset 58 (--uff)."},
        {"sync",
         "Copies the database to a PostgreSQL server (CONNINFO: a libpq connection string); "
         "with --samples the sample arrays too. A database whose identity the server holds "
         "for another file is refused unless --moved says it is that plant in a new place."},
        {"fleet", "Prints the alarm list across every plant synced to the server."},
        {"diagnose",
         "Names the faults that a recording shows (unbalance, misalignment, looseness, "
         "bearing-outer-race, bearing-inner-race, bearing-ball, bearing-cage, gear-mesh, "
         "electrical, resonance) with their severity, confidence and the spectral lines that "
         "show them; without DATASET, of the newest recording of every measure below the "
         "objects named. --bearing gives the bearing geometry where the point has none, --rpm "
         "the shaft speed where the recording has none; --json prints a list of objects. "
         "Nothing in the database is changed; its log notes each recording read, as loading "
         "for analysis does."},
    };
    for (const auto& s : kSummaries)
        if (name == s.name) return s.text;
    return "";
}

void PrintCommandHelp(std::ostream& os, const Command& command) {
    os << "usage: tandrel-cli " << command.name << " " << command.usage << "\n";
    const std::string summary = CommandSummary(command.name);
    if (!summary.empty()) os << summary << "\n";
}

void PrintVersion(std::ostream& os) {
    os << "tandrel-cli " << kProgramVersionText << "\n";
}

}  // namespace tandrel::cli
