#pragma once
// Asking the user for a database file. The filter and the extension come from
// the document string (string 128); tests answer through a hook instead.
#include <QString>
#include <functional>

class QWidget;

namespace tandrel::gui {

enum class FileDialogKind { Open, Save };

// Returns the chosen path, or "" when the user cancelled.
using FileDialogHook = std::function<QString(FileDialogKind kind, const QString& suggested)>;
void SetFileDialogHook(FileDialogHook hook);

// The document string's pieces: "Tandrel DB (*.tdf)" and ".tdf".
QString DatabaseFilterText();
QString DatabaseExtension();

// Asks for a database to open or a name to save under. A name typed without
// the extension gets it.
QString AskDatabasePath(QWidget* parent, FileDialogKind kind, const QString& suggested);

// Asks for any other file (exports): `filter` as a file dialog takes it and
// the extension (".csv") that a name typed without one gets. Answered by the
// same test hook.
QString AskFilePath(QWidget* parent, FileDialogKind kind, const QString& suggested,
                    const QString& filter, const QString& extension);

}  // namespace tandrel::gui
