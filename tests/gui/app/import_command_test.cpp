// "Import recordings..." and recordings dropped on the tree: the file goes
// into the free data or the measure it was dropped on, the tree shows the new
// data sets, and a refused file changes nothing and is named in the message.
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>

#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/GuiText.h"
#include "gui/support/gui_fixture.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "strings/CommandIds.h"

namespace tandrel::gui::testing {
namespace {

QString Fixture(const char* name) {
    return QStringLiteral(TANDREL_SOURCE_DIR "/tests/recordings_in/data/") +
           QString::fromLatin1(name);
}

class ImportCommandTest : public PlantWindowTest {
  protected:
    // Live data sets of a unit (kFreeDataUnit: the free data).
    int DataSetsOf(uint16_t unit) {
        CTableFile& data = doc().table(Table::Data);
        int n = 0;
        for (uint32_t i = 1; i < data.count(); ++i) {
            const auto* d = data.Get<DataRecord>(i);
            n += d->hdr.valid && d->hdr.slot[0] == unit;
        }
        return n;
    }
    // The options dialog taken as it comes, or with a unit chosen.
    void AcceptOptions(const QString& unit = {}) {
        steps.push_back([unit](QDialog& dialog) {
            if (!unit.isEmpty()) {
                auto* box = dialog.findChild<QComboBox*>();
                ASSERT_NE(box, nullptr);
                box->setCurrentIndex(box->findData(unit));
            }
            dialog.setResult(QDialog::Accepted);
        });
    }
    // Drops the files on a node of the tree.
    void Drop(const QModelIndex& node, const QStringList& files) {
        window->show();
        QTreeView* view = window->findChild<TreePane*>()->view();
        for (QModelIndex p = node.parent(); p.isValid(); p = p.parent()) view->expand(p);
        view->scrollTo(node);
        QCoreApplication::processEvents();
        const QPoint at = view->visualRect(node).center();
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& f : files) urls << QUrl::fromLocalFile(f);
        mime.setUrls(urls);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // As a drag from a file manager: it enters, then it is dropped.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QCoreApplication::sendEvent(view->viewport(), &drop);
    }
    // The "Free data" node, wherever it stands in the tree.
    QModelIndex FreeDataNode() {
        const QAbstractItemModel& model = *window->findChild<TreePane*>()->view()->model();
        std::vector<QModelIndex> open{QModelIndex()};
        while (!open.empty()) {
            const QModelIndex parent = open.back();
            open.pop_back();
            for (int r = 0; r < model.rowCount(parent); ++r) {
                const QModelIndex child = model.index(r, 0, parent);
                if (child.data().toString() == QStringLiteral("Free data")) return child;
                open.push_back(child);
            }
        }
        return {};
    }
};

TEST_F(ImportCommandTest, TheCommandImportsIntoTheFreeData) {
    const int before = DataSetsOf(kFreeDataUnit);
    ASSERT_TRUE(window->SelectPath(QStringLiteral("free")));
    paths.push_back(Fixture("cwru105-1s-binary.uff"));
    AcceptOptions();
    EXPECT_TRUE(window->commands().trigger(cmd::kImportRecordings));
    EXPECT_EQ(dialogsRun, 1);
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_EQ(DataSetsOf(kFreeDataUnit), before + 4);
}

TEST_F(ImportCommandTest, FilesDroppedOnTheFreeData) {
    const int before = DataSetsOf(kFreeDataUnit);
    const QModelIndex free = FreeDataNode();
    ASSERT_TRUE(free.isValid());
    AcceptOptions(QStringLiteral("mm/s"));
    Drop(free, {Fixture("tone-8k-mono16.wav"), Fixture("ramp-4k-stereo16.wav")});
    EXPECT_EQ(dialogsRun, 1);  // one question for all the files
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_EQ(DataSetsOf(kFreeDataUnit), before + 3);
}

TEST_F(ImportCommandTest, ARefusedFileChangesNothingAndIsNamed) {
    const int before = DataSetsOf(kFreeDataUnit);
    const QString cut = file("cut.uff");
    std::vector<uint8_t> bytes =
        tandrel::testing::readFile(ToUtf8(Fixture("cwru105-1s-binary.uff")));
    bytes.resize(60000);
    tandrel::testing::writeFile(ToUtf8(cut), bytes);
    AcceptOptions();
    Drop(FreeDataNode(), {cut});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("cut.uff': dataset 1, byte 60000")))
        << messages[0].text.toStdString();
    EXPECT_EQ(DataSetsOf(kFreeDataUnit), before);
}

}  // namespace
}  // namespace tandrel::gui::testing
