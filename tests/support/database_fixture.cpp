/*
 * Implements the shared fixtures. Settings are redirected through TANDREL_CONFIG_DIR into the
 * test's own folder and reset, English texts are chosen unless asked otherwise, and a new database
 * is made and saved. Log files are read so that the date before each line's first TAB is cut off.
 */
#include "support/database_fixture.h"

#include <cstdlib>
#include <fstream>

#include "settings/ProgramSettings.h"
#include "strings/StringTable.h"

namespace tandrel::testing {

void UseFreshSettings(const std::filesystem::path& folder) {
    // The variable is set before Reset so the reset applies to the new folder; overwrite 1
    // replaces an earlier test's folder.
    setenv("TANDREL_CONFIG_DIR", folder.c_str(), 1);
    Settings().Reset();
}

void SettingsFixture::SetUp() {
    UseFreshSettings(dir.path());
    // With Texts::Unchanged the process keeps whatever language it has.
    if (m_texts == Texts::English) SetLanguage(Language::English);
}

::testing::AssertionResult DatabaseFixture::SaveNewDatabase(const std::string& name) {
    // The reason travels in the AssertionResult, so the caller's ASSERT_TRUE prints which step
    // failed and the document's error.
    if (!doc.NewDatabase()) return ::testing::AssertionFailure() << "no new database";
    if (!doc.SaveAs(dir.file(name)))
        return ::testing::AssertionFailure() << "saving " << name << ": " << doc.LastError();
    return ::testing::AssertionSuccess();
}

namespace {

// Drops a trailing '\r' so CRLF logs read the same, then keeps the text after the first TAB.
// "date\tSaved" gives "Saved"; a line without a TAB is kept whole only with keepUndated.
std::vector<std::string> ReadLog(const std::string& path, bool keepUndated) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto tab = line.find('\t');
        if (tab != std::string::npos)
            out.push_back(line.substr(tab + 1));
        else if (keepUndated)
            out.push_back(line);
    }
    return out;
}

}  // namespace

std::vector<std::string> LogMessages(const std::string& path) {
    return ReadLog(path, false);
}

std::vector<std::string> LogLinesWithoutDates(const std::string& path) {
    return ReadLog(path, true);
}

}  // namespace tandrel::testing
