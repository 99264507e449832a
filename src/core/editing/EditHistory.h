#pragma once
// The steps since the database was last saved, each of which can be taken
// back and made again exactly: the records it changed get their former bytes
// back, the records it appended go from the table files, and the settings
// block is as it was.
//
// A step is bracketed by Begin and Commit around any edit. Begin remembers
// what the edit can change: every record of the structure tables, the
// settings block, the valid flag and the status of every record of the data
// tables (which deletions clear and alarm settings judge again, but no edit
// rewrites) and, in full, the data records of the scopes it is given (a
// recording whose labels are edited).
// Commit keeps only the difference, so a step weighs what it changed.
//
// An undo or a redo first checks that the records of the step are still as
// the step left them (or found them): something that changed them outside
// the history (an upload, an import) would otherwise be written over. Then
// nothing is written, the history ends and the reason is given.
//
// Edits that cannot be taken back end the history (Clear) before they write.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/Database.h"
#include "storage/ObjectKey.h"
#include "store/SideStore.h"

namespace tandrel {

// Data records that a step rewrites, not only clears: those of `table` whose
// GLID and first `slotCount` ID slots equal the key's.
struct HistoryScope {
    Table table = Table::Scalar;
    int slotCount = 0;
    ObjectKey key;
};

class EditHistory {
  public:
    EditHistory();
    ~EditHistory();
    EditHistory(const EditHistory&) = delete;
    EditHistory& operator=(const EditHistory&) = delete;

    // The side store whose entries of the given kinds belong to the steps
    // (an object's masks, zones, bearings go with the object); none by default.
    void SetStore(SideStore* store, std::vector<std::string> kinds);

    // Starts a step before an edit. Steps do not nest: a Begin inside a
    // step belongs to the outer one, and so does its Commit.
    void Begin(CTandrelDoc& doc, const std::vector<HistoryScope>& scopes = {});
    // Ends the step with its name for the user (UTF-8). True when the edit
    // changed something, which then is the step to undo; a step that changed
    // nothing is forgotten. The steps undone before are gone for good.
    bool Commit(CTandrelDoc& doc, const std::string& label);
    bool InStep() const { return m_depth > 0; }

    bool CanUndo() const { return !m_done.empty(); }
    bool CanRedo() const { return !m_undone.empty(); }
    // Names of the step Undo and Redo would take; "" when none.
    std::string UndoLabel() const;
    std::string RedoLabel() const;
    // The names of the steps that can be undone, oldest first.
    std::vector<std::string> Labels() const;

    // "" when the last step was undone; otherwise why nothing was changed,
    // and the history is over.
    std::string Undo(CTandrelDoc& doc);
    std::string Redo(CTandrelDoc& doc);
    // Undoes every step, last first; "" when all were undone, otherwise why
    // the first that could not be was left (with those before it).
    std::string UndoAll(CTandrelDoc& doc);

    // Forgets every step: at a save, a close, or before an edit that cannot be undone.
    void Clear();

    struct Step;
    struct Snapshot;
    struct StoreSeen;

  private:
    std::string Fail(const char* what, const std::string& label);

    std::vector<std::unique_ptr<Step>> m_done;
    std::vector<std::unique_ptr<Step>> m_undone;
    std::unique_ptr<Snapshot> m_before;
    int m_depth = 0;
    SideStore* m_store = nullptr;
    std::vector<std::string> m_storeKinds;
    // The store's entries of those kinds as last read, with the store's
    // version then: a step begins and ends without reading an unchanged store.
    std::unique_ptr<StoreSeen> m_storeSeen;
};

}  // namespace tandrel
