#pragma once
// What every GUI test needs: message boxes and file dialogs answered by the
// test instead of a person, settings that start empty, and a plant database
// to open.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QModelIndex>
#include <QPalette>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/MainWindow.h"
#include "common/DialogRunner.h"
#include "common/FileDialogs.h"
#include "common/Messages.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "strings/StringTable.h"
#include "support/test_support.h"

namespace tandrel::gui::testing {

// Saves a database at `path` holding the demo plant, data sets with several
// statuses on two measures (one of them left unticked), a free data set and
// a comparison of two of the data sets. Empty on success, else what failed.
std::string MakePlantDatabase(const std::string& path);

// A main window started on `database` (empty: on none) as the program starts
// with a file, not watching for the instrument.
std::unique_ptr<MainWindow> StartWindow(const QString& database = {});

// Shows the widget and writes its picture to the screenshot folder as name.png.
void Screenshot(QWidget& widget, const char* name);

// The screenshot folder's file name.png.
QString ScreenshotPath(const QString& name);

// A dark desktop palette: light texts on dark windows, buttons and fields.
QPalette DarkPalette();

// The child of `parent` whose first column reads `label`; invalid when none does.
QModelIndex ChildLabelled(const QAbstractItemModel& model, const QModelIndex& parent,
                          const QString& label);

class GuiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AppSettings().clear();
        Settings().Reset();
        SetLanguage(Language::English);
        SetMessageHook([this](const MessageRequest& request) {
            messages.push_back(request);
            if (!answers.empty()) {
                const MessageAnswer a = answers.front();
                answers.pop_front();
                return a;
            }
            return request.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
        });
        SetFileDialogHook([this](FileDialogKind kind, const QString&) {
            dialogs.push_back(kind);
            if (paths.empty()) return QString();
            const QString p = paths.front();
            paths.pop_front();
            return p;
        });
    }
    void TearDown() override {
        SetMessageHook({});
        SetFileDialogHook({});
    }

    QString file(const std::string& name) const { return QString::fromStdString(dir.file(name)); }

    tandrel::testing::TempDir dir;
    std::vector<MessageRequest> messages;  // every message shown, in order
    std::deque<MessageAnswer> answers;     // answers to the next questions
    std::vector<FileDialogKind> dialogs;   // every file dialog asked
    std::deque<QString> paths;             // what the next file dialogs return
};

// Pictures for people to look at, of windows on the plant database: the
// screenshot folder exists and the language is English again afterwards.
class PlantPicturesTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOT_DIR)));
        ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
    }
    void TearDown() override {
        SetLanguage(Language::English);
        GuiTest::TearDown();
    }
};

// A main window on the plant database whose dialogs the test fills in: each
// dialog run takes the next step (none left: the dialog is cancelled).
class PlantWindowTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
        openWindow();
        SetDialogHook([this](QDialog& dialog) {
            ++dialogsRun;
            if (steps.empty()) return;
            const auto step = steps.front();
            steps.pop_front();
            step(dialog);
        });
    }
    void TearDown() override {
        SetDialogHook({});
        window.reset();
        SetLanguage(Language::English);
        GuiTest::TearDown();
    }
    // A new window on the plant database, made before the one it replaces goes.
    void openWindow() {
        MainWindow::Options options;
        options.watchInstrument = false;
        window = std::make_unique<MainWindow>(options);
        window->StartWith(file("plant.tdf"));
    }
    CTandrelDoc& doc() { return window->document(); }
    std::string log() { return tandrel::testing::Text(doc().logFile().Path()); }

    std::unique_ptr<MainWindow> window;
    std::deque<std::function<void(QDialog&)>> steps;
    int dialogsRun = 0;
};

}  // namespace tandrel::gui::testing
