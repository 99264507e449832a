// What a desktop user expects of the window: files dropped on it, the user
// guide on F1, and panes that get their width back when the window grows
// again after it was made small.
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QResizeEvent>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <span>

#include "app/DesktopConventions.h"
#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/GuiText.h"
#include "common/Messages.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "recordings_in/Recordings.h"
#include "storage/Database.h"
#include "strings/CommandIds.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

QStringList LocalFiles(const QMimeData* mime) {
    QStringList paths;
    if (mime)
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

// The first bytes tell a recording whose name has no known extension.
bool IsRecording(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(512);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(head.constData()),
                                         static_cast<size_t>(head.size()));
    return DetectFormat(ToUtf8(path), bytes) != ImportFormat::Unknown;
}

// Files dropped on the window where no pane takes them itself.
class WindowDrops : public QObject {
  public:
    explicit WindowDrops(MainWindow& window) : QObject(&window), m_window(window) {
        window.setAcceptDrops(true);
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched != &m_window ||
            (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop))
            return false;
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = LocalFiles(drop->mimeData());
        if (paths.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The file manager waits until the drop returns; the questions that
        // follow (unsaved changes, the import's options) come after it.
        if (type == QEvent::Drop)
            QTimer::singleShot(0, &m_window,
                               [window = &m_window, paths] { window->DropFiles(paths); });
        return true;
    }

  private:
    MainWindow& m_window;
};

// A window made small squeezes its panes; grown again, it would give all the
// new room to the view and leave the panes too narrow to read. The widths
// the panes had before (as the user or the saved layout left them) come back.
class DockWidths : public QObject {
  public:
    explicit DockWidths(QMainWindow& window) : QObject(&window), m_window(window) {
        m_width = window.width();
        window.installEventFilter(this);
        for (QDockWidget* dock : window.findChildren<QDockWidget*>())
            dock->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Resize) return false;
        if (watched == &m_window) {
            // After the window's layout has placed the panes at the new size.
            QTimer::singleShot(0, this, [this] { windowResized(); });
            return false;
        }
        // A pane that changes width under a held mouse button while the
        // window keeps its own is being sized by the user: that is the width
        // to keep. The window's layout squeezes the panes on passes of its
        // own, after the window's size has changed, so no other change tells.
        auto* dock = qobject_cast<QDockWidget*>(watched);
        if (dock && !m_restoring && QGuiApplication::mouseButtons() != Qt::NoButton &&
            m_window.width() == m_width && !dock->isFloating() && dock->isVisible())
            m_wanted.insert(dock, static_cast<QResizeEvent*>(event)->size().width());
        return false;
    }

  private:
    // The window's size has settled: a narrower window has squeezed the
    // panes and what they had stays wanted; a wider one gives back to each
    // pane the width it had, and what the others have now (the first
    // layout, a restored one) is what they want.
    void windowResized() {
        const int before = m_width;
        m_width = m_window.width();
        if (m_width <= before) return;
        QList<QDockWidget*> docks;
        QList<int> widths;
        for (QDockWidget* dock : m_window.findChildren<QDockWidget*>()) {
            if (dock->isFloating() || !dock->isVisible()) continue;
            const auto wanted = m_wanted.constFind(dock);
            if (wanted != m_wanted.cend() && dock->width() < *wanted) {
                docks << dock;
                widths << *wanted;
            } else if (!m_restoring) {
                m_wanted.insert(dock, dock->width());
            }
        }
        if (docks.isEmpty()) return;
        // What the window places now is not the user's choice: should it
        // grow further, the panes still want their own widths.
        m_restoring = true;
        m_window.resizeDocks(docks, widths, Qt::Horizontal);
        QTimer::singleShot(0, this, [this] { m_restoring = false; });
    }

    QMainWindow& m_window;
    int m_width = 0;
    bool m_restoring = false;
    QHash<QDockWidget*, int> m_wanted;
};

}  // namespace

void MainWindow::registerDesktopConventions() {
    new WindowDrops(*this);
    new DockWidths(*this);
    m_treePane->setWindowFiles([](const QStringList& paths) { return ContainsDatabase(paths); });
    connect(m_treePane, &TreePane::windowFilesDropped, this, &MainWindow::DropFiles,
            Qt::QueuedConnection);
    m_router->declare({
        .spec = {cmd::kUserGuide, "", 5230, CommandArea::Shell, "about", "F1", false},
        .run = [this] { ShowUserGuide(); },
    });
}

void MainWindow::DropFiles(const QStringList& paths) {
    if (paths.isEmpty()) return;
    if (ContainsDatabase(paths)) {
        if (paths.size() > 1) {
            ShowWarning(this, Tr(str::kDropOneDatabase));
            return;
        }
        // As File > Open: the unsaved changes are asked about first.
        if (!SaveModified()) return;
        OpenDatabase(paths.first());
        m_router->refresh();
        return;
    }
    for (const QString& path : paths) {
        if (!IsRecording(path)) {
            ShowWarning(
                this, TrF(str::kDropNotRecordings, ToUtf8(QDir::toNativeSeparators(path)).c_str()));
            return;
        }
    }
    if (!m_doc->IsLoaded() || m_propertyPane->modified()) {
        ShowWarning(this, Tr(str::kDropNeedsDatabase));
        return;
    }
    // Off the tree's measures the recordings go to the free data; the
    // import's options dialog names the target and can be cancelled.
    ImportRecordingFiles(paths, ObjectAddress{});
}

void MainWindow::ShowUserGuide() {
    QString tried;
    const QString path = UserGuidePath(QCoreApplication::applicationDirPath(), &tried);
    if (path.isEmpty()) {
        ShowWarning(this,
                    TrF(str::kUserGuideMissing, ToUtf8(QDir::toNativeSeparators(tried)).c_str()));
        return;
    }
    auto* guide = findChild<QDialog*>(QStringLiteral("userGuide"));
    if (!guide) {
        guide = new QDialog(this);
        guide->setObjectName(QStringLiteral("userGuide"));
        guide->setWindowTitle(WithoutMnemonic(Tr(str::kUserGuideCommand)));
        guide->setSizeGripEnabled(true);
        auto* layout = new QVBoxLayout(guide);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* text = new QTextBrowser(guide);
        text->setObjectName(QStringLiteral("userGuideText"));
        text->setOpenExternalLinks(true);
        layout->addWidget(text);
        guide->resize(900, 700);
    }
    auto* text = guide->findChild<QTextBrowser*>(QStringLiteral("userGuideText"));
    text->setSource(QUrl::fromLocalFile(path), QTextDocument::MarkdownResource);
    guide->show();
    guide->raise();
    guide->activateWindow();
}

}  // namespace tandrel::gui
