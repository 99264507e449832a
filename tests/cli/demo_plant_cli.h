#pragma once
// A fixture for tests that run tandrel-cli on the demo plant: the plant is
// made once per test suite (it takes a few seconds and no test changes it),
// and each test gets an empty output folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "strings/StringTable.h"
#include "support/test_support.h"

namespace tandrel {

class DemoPlantCliTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new testing::TempDir;
        setenv("TANDREL_CONFIG_DIR", dir->file("cfg").c_str(), 1);
        const testing::Outcome made =
            testing::RunProgram(dir->path().string(), "tandrel-demo", {dir->file("plant.tdf")});
        ASSERT_EQ(made.exit, 0) << made.err;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(dir, nullptr);
        setenv("TANDREL_CONFIG_DIR", dir->file("cfg").c_str(), 1);
        SetLanguage(Language::English);
        db = dir->file("plant.tdf");
        out = dir->file("out");
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
    }

    testing::Outcome Cli(const std::vector<std::string>& args) {
        return testing::RunProgram(dir->path().string(), "tandrel-cli", args);
    }

    static inline testing::TempDir* dir = nullptr;
    std::string db;
    std::string out;
};

}  // namespace tandrel
