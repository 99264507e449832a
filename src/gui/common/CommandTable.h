#pragma once
// What the program knows of every command of the main window: its id (the
// ids of the original ribbon, menus and context menus, so that log lines and
// stored state stay comparable), its symbol, its label, the area of the
// program that carries it out, its picture, its keyboard shortcut and
// whether it is a switch. The features declare their commands
// (CommandRegistry.h); the catalog holds every command declared so far.
#include <deque>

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
    External,         // recordings from files, the copy on the fleet's server: written at once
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

// Every command declared so far; a row stays where it is while the program runs.
const std::deque<CommandSpec>& AllCommands();
// nullptr for an unknown id.
const CommandSpec* FindCommand(int id);
// Adds a feature's command to the catalog; an id that is there already keeps its row.
const CommandSpec& CatalogCommand(const CommandSpec& spec);

}  // namespace tandrel::gui
