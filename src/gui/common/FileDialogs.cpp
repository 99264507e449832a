#include "common/FileDialogs.h"

#include <QFileDialog>
#include <QStringList>

#include "common/GuiText.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

FileDialogHook& Hook() {
    static FileDialogHook hook;
    return hook;
}

QString DocumentPart(int index, const char* fallback) {
    const QStringList parts = Tr(str::kDocumentString).split(u'\n');
    if (index < parts.size() && !parts[index].isEmpty()) return parts[index];
    return QString::fromLatin1(fallback);
}

}  // namespace

void SetFileDialogHook(FileDialogHook hook) {
    Hook() = std::move(hook);
}

QString DatabaseFilterText() {
    return DocumentPart(3, "Tandrel DB (*.tdf)");
}
QString DatabaseExtension() {
    return DocumentPart(4, ".tdf");
}

QString AskDatabasePath(QWidget* parent, FileDialogKind kind, const QString& suggested) {
    QString path;
    if (Hook()) {
        path = Hook()(kind, suggested);
    } else {
        QFileDialog dialog(parent, QString(), suggested, DatabaseFilterText());
        dialog.setAcceptMode(kind == FileDialogKind::Open ? QFileDialog::AcceptOpen
                                                          : QFileDialog::AcceptSave);
        dialog.setFileMode(kind == FileDialogKind::Open ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
        dialog.setDefaultSuffix(DatabaseExtension().mid(1));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        path = dialog.selectedFiles().first();
    }
    if (!path.isEmpty() && kind == FileDialogKind::Save &&
        !path.endsWith(DatabaseExtension(), Qt::CaseInsensitive))
        path += DatabaseExtension();
    return path;
}

QString AskFilePath(QWidget* parent, FileDialogKind kind, const QString& suggested,
                    const QString& filter, const QString& extension) {
    QString path;
    if (Hook()) {
        path = Hook()(kind, suggested);
    } else {
        QFileDialog dialog(parent, QString(), suggested, filter);
        dialog.setAcceptMode(kind == FileDialogKind::Open ? QFileDialog::AcceptOpen
                                                          : QFileDialog::AcceptSave);
        dialog.setFileMode(kind == FileDialogKind::Open ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
        dialog.setDefaultSuffix(extension.mid(1));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        path = dialog.selectedFiles().first();
    }
    if (!path.isEmpty() && kind == FileDialogKind::Save && !extension.isEmpty() &&
        !path.endsWith(extension, Qt::CaseInsensitive))
        path += extension;
    return path;
}

}  // namespace tandrel::gui
