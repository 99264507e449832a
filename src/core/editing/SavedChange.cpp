#include "editing/SavedChange.h"

#include "storage/Database.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {

SavedChange MakeSavedChange(CTandrelDoc& doc, const std::string& path,
                            const std::vector<TableGrowth>& growth,
                            const std::function<EditResult(CTandrelDoc&)>& change) {
    SavedChange done;
    // Before the open: a refused change leaves even the tables' stamps and
    // the log as they were.
    if (std::string problem = SaveProblem(path, growth); !problem.empty()) {
        done.result.error = std::move(problem);
        return done;
    }
    if (!doc.Open(path)) {
        done.result.error = doc.LastError();
        return done;
    }
    done.result = change(doc);
    if (!done.result.ok) {
        doc.Close();
        return done;
    }
    if (!doc.Save()) {
        const std::vector<std::string> lacking = SettingsNotInFile(doc.Path(), doc.settings());
        if (lacking.empty()) {
            done.warning = FormatText(LoadString(str::kChangeNotSavedNothingLost).c_str(),
                                      doc.LastError().c_str());
        } else {
            std::string list;
            for (const std::string& part : lacking) list += (list.empty() ? "" : ", ") + part;
            done.warning = FormatText(LoadString(str::kChangeNotSaved).c_str(),
                                      doc.LastError().c_str(), list.c_str());
        }
    }
    doc.Close();
    return done;
}

}  // namespace tandrel
