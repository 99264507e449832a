// The GUI tests run offscreen in a QApplication of their own, with the
// program's settings, the user's home, configuration and runtime folders all
// pointed into a temporary folder, so that no test touches the real ones.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "common/Icons.h"
#include "support/test_support.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tandrel::testing::TempDir home;
    const std::filesystem::path base = home.path();
    for (const char* sub : {"config", "xdg", "run"})
        std::filesystem::create_directories(base / sub);
    std::filesystem::permissions(base / "run", std::filesystem::perms::owner_all);
    setenv("HOME", base.c_str(), 1);
    setenv("TANDREL_CONFIG_DIR", (base / "config").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base / "xdg").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (base / "run").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    QApplication::setApplicationName(QStringLiteral("Tandrel"));
    tandrel::gui::InitIconResources();
    return RUN_ALL_TESTS();
}
