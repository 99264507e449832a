#pragma once
// "Import recordings...": files made by other instruments and programs
// (universal files, CSV, WAV, MATLAB files) into the selected measure or the
// free data; files dropped on the tree or on the window come here too.
#include <QStringList>

#include "storage/ObjectKey.h"

namespace tandrel::gui {

class CommandRouter;
struct CommandContext;

class ImportCommands {
  public:
    ImportCommands(CommandRouter& router, const CommandContext& context);

    // Recordings into the measure of the target (a measure or one of its
    // data sets) or, for any other node, into the free data. Asks for the
    // values' unit, rate and speed where the files give none; a refused file
    // changes nothing and is named in the message.
    void importFiles(const QStringList& paths, const ObjectAddress& target);

  private:
    const CommandContext& m_context;
};

}  // namespace tandrel::gui
