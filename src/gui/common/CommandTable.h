#pragma once
// Every command of the main window: its id (the ids of the original ribbon,
// menus and context menus, so that log lines and stored state stay
// comparable), its symbol, its label, the area of the program that carries
// it out, its picture, its keyboard shortcut and whether it is a switch.
#include <vector>

#include "strings/CommandIds.h"

namespace tandrel::gui {

enum class CommandArea {
    Shell,            // panes, looks, printing, about, exit
    Files,            // new, open, save, save as, recent databases
    Structure,        // adding, copying and deleting objects and their assignments
    TypicalMeasures,  // editing typical measures and applying them
    DataDeletion,     // deleting recorded data and balancing jobs
    Instrument,       // loading routes into the instrument and uploading its data
    Settings,         // program and database settings
    Properties,       // saving or dropping the property pane's edits
    Display,          // display modes and cursor tools of the view
    Analysis,         // channels, tags and comparisons
    Clipboard,        // picture and data to the clipboard
    ViewInput,        // cursor, marker and data stepping from the view's menus
    CursorPanel,      // channel switches of the cursor pane
    Filter,           // measure kinds of the data filter
    Reports,          // structure, status and data reports
};

struct CommandSpec {
    int id;
    const char* symbol;  // "" when the command has none
    unsigned label;      // string id of the label
    CommandArea area;
    const char* icon;      // picture name, "" for none
    const char* shortcut;  // portable key sequence text, "" for none
    bool checkable;
};

const std::vector<CommandSpec>& AllCommands();
// nullptr for an unknown id.
const CommandSpec* FindCommand(int id);

}  // namespace tandrel::gui
