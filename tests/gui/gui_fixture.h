#pragma once
// What every GUI test needs: message boxes and file dialogs answered by the
// test instead of a person, settings that start empty, and a plant database
// to open.
#include <gtest/gtest.h>

#include <QString>
#include <deque>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/FileDialogs.h"
#include "app/Messages.h"
#include "settings/ProgramSettings.h"
#include "strings/StringTable.h"
#include "support/test_support.h"

namespace tandrel::gui::testing {

// Saves a database at `path` holding the demo plant, data sets with several
// statuses on two measures (one of them left unticked), a free data set and
// a comparison of two of the data sets. Empty on success, else what failed.
std::string MakePlantDatabase(const std::string& path);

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

}  // namespace tandrel::gui::testing
