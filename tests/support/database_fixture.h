#pragma once
// How most tests of the core begin: a folder of their own that also holds the
// program's settings, the settings at their defaults, and a document to make
// a database with; and what a database's log has said.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/Database.h"
#include "support/test_support.h"

namespace tandrel::testing {

// Points the program's settings at `folder` and resets them to their defaults.
void UseFreshSettings(const std::filesystem::path& folder);

// A folder of the test's own, holding the program's settings too, with the
// settings at their defaults and the texts in English (or, with
// Texts::Unchanged, in whatever language they are).
class SettingsFixture : public ::testing::Test {
  protected:
    enum class Texts { English, Unchanged };

    explicit SettingsFixture(Texts texts = Texts::English) : m_texts(texts) {}
    void SetUp() override;

    TempDir dir;

  private:
    Texts m_texts;
};

// The same with a document to make the test's database with.
class DatabaseFixture : public SettingsFixture {
  protected:
    using SettingsFixture::SettingsFixture;

    // Makes a new database in `doc` and saves it as `name` in the test's folder.
    ::testing::AssertionResult SaveNewDatabase(const std::string& name = "plant.tdf");

    CTandrelDoc doc;
};

// The message of every dated line of a log (the date and the TAB after it cut
// off); lines without a date are left out.
std::vector<std::string> LogMessages(const std::string& path);

// Every line of a log, the date and the TAB after it cut off where there is one.
std::vector<std::string> LogLinesWithoutDates(const std::string& path);

}  // namespace tandrel::testing
