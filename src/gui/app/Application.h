#pragma once
// Start-up of the desktop program: the command line, the language, the
// program settings, the single running copy, the main window; or, with
// --screenshot, a picture of the main window and nothing else.
#include <QSize>
#include <QString>

namespace tandrel::gui {

class MainWindow;
class ReportWindow;

int RunApplication(int argc, char** argv);

// The size of the pictures that --screenshot writes.
inline constexpr int kScreenshotWidth = 1600;
inline constexpr int kScreenshotHeight = 1000;

// Lays the window out at the picture size (`size` when valid), renders it
// and writes the PNG. False with `error` set when the file cannot be written.
bool WriteScreenshot(MainWindow& window, const QString& path, QString& error,
                     const QSize& size = {});

// The same for the report window (--report with --screenshot).
inline constexpr int kReportScreenshotWidth = 1200;
inline constexpr int kReportScreenshotHeight = 760;
bool WriteReportScreenshot(ReportWindow& window, const QString& path, QString& error);

}  // namespace tandrel::gui
