/*
 * Declares the four print commands of the shell (page setup, print through the dialog, print at
 * once, and print preview) on the router, all working on one high-resolution printer made on first
 * use, so that the page setup and the printer chosen carry over to later prints. Every printing
 * path ends in PrintView, which paints the view's current picture into the printer's page, scaled
 * to fit with its shape kept.
 */
#include "view/PrintCommands.h"

#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "common/CommandRouter.h"
#include "common/DialogRunner.h"
#include "strings/CommandIds.h"
#include "view/MainView.h"

namespace tandrel::gui {
namespace {

QPrinter& SharedPrinter() {
    // A function-local static: the printer lives as long as the program, and every command and
    // dialog below reaches the same one.
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

// The view as it is on screen, scaled to fill the printable page.
void PrintView(const MainView& view, QPrinter& printer) {
    QPainter painter(&printer);
    // When the printer cannot begin a page, the painter stays inactive and nothing is printed.
    if (!painter.isActive()) return;
    const QRect page = painter.viewport();
    QSize size = view.size();
    // Example: an 800x600 view on a 4000x5000 page scales to 4000x3000, placed at the page's top
    // left.
    size.scale(page.size(), Qt::KeepAspectRatio);
    painter.setViewport(page.x(), page.y(), size.width(), size.height());
    // With the view's own rectangle as the window, the view paints in its screen coordinates and
    // the painter maps them into the scaled viewport.
    painter.setWindow(view.rect());
    view.paintTo(painter, view.rect());
}

CommandSpec Print(int id, const char* symbol, unsigned label, const char* icon,
                  const char* shortcut, bool checkable = false) {
    return {id, symbol, label, CommandArea::Shell, icon, shortcut, checkable};
}

}  // namespace

PrintCommands::PrintCommands(CommandRouter& router, const CommandContext& context, MainView& view)
    : m_context(context), m_view(view) {
    router.declare({
        .spec = Print(cmd::kPrintSetup, "ID_FILE_PRINT_SETUP", 3221, "print-setup", ""),
        .run =
            [this] {
                QPageSetupDialog dialog(&SharedPrinter(), m_context.window);
                dialog.exec();
            },
    });
    router.declare({
        .spec = Print(cmd::kPrint, "ID_FILE_PRINT", 3222, "print", "Ctrl+P"),
        .run =
            [this] {
                QPrintDialog dialog(&SharedPrinter(), m_context.window);
                // Printing only follows an accepted dialog; cancelling prints nothing.
                if (RunDialog(dialog) == QDialog::Accepted) PrintView(m_view, SharedPrinter());
            },
    });
    router.declare({
        .spec = Print(cmd::kPrintDirect, "ID_FILE_PRINT_DIRECT", 3223, "print", ""),
        .run = [this] { PrintView(m_view, SharedPrinter()); },
    });
    router.declare({
        .spec = Print(cmd::kPrintPreview, "ID_FILE_PRINT_PREVIEW", 3224, "preview", "", true),
        .run =
            [this] {
                QPrintPreviewDialog dialog(&SharedPrinter(), m_context.window);
                // The preview asks for the pages through this signal, handing the printer it
                // prints into, whenever it needs them again.
                QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                                 [this](QPrinter* printer) { PrintView(m_view, *printer); });
                dialog.exec();
            },
    });
}

}  // namespace tandrel::gui
