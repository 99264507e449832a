// The command-line tool has no page layout of its own: when Qt is on the
// machine it borrows the desktop program's drawing (the render library) for
// the time of one call, on the offscreen platform, so that no display is
// needed; a build without it says so.
#include "ReportPdf.h"

#include <cstdio>
#include <ostream>

#include "args/Arguments.h"
#include "reports/ReportWriters.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

#ifdef TANDREL_CLI_RENDER
#include <QByteArray>
#include <QGuiApplication>
#include <memory>

#include "render/Pictures.h"
#include "render/ReportPdf.h"
#include "render/ReportTextDocument.h"
#endif

namespace tandrel::cli {

#ifdef TANDREL_CLI_RENDER
namespace {

// Qt's complaints about the missing display and runtime folder are not the
// user's business; only what stops the drawing is passed on.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
}

// A QGuiApplication on the offscreen platform while it lives (fonts and
// painting need one), unless the process already has one.
class OffscreenGui {
  public:
    OffscreenGui() {
        if (QGuiApplication::instance()) return;
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        m_previous = qInstallMessageHandler(QuietQtMessages);
        m_app = std::make_unique<QGuiApplication>(m_argc, m_argv);
        if (platform.isNull())
            qunsetenv("QT_QPA_PLATFORM");
        else
            qputenv("QT_QPA_PLATFORM", platform);
    }
    ~OffscreenGui() {
        if (!m_app) return;
        m_app.reset();
        qInstallMessageHandler(m_previous);
    }
    OffscreenGui(const OffscreenGui&) = delete;
    OffscreenGui& operator=(const OffscreenGui&) = delete;

  private:
    int m_argc = 1;
    char m_name[12] = "tandrel-cli";
    char* m_argv[2] = {m_name, nullptr};
    QtMessageHandler m_previous = nullptr;
    std::unique_ptr<QGuiApplication> m_app;
};

}  // namespace

int WritePdfReport(const ReportDocument& report, const std::string& path, std::ostream& out,
                   std::ostream& err) {
    QByteArray pdf;
    {
        OffscreenGui gui;
        render::PageOptions options;
        options.creator = QString::fromStdString(LoadString(str::kCaption));
        pdf = render::ReportPdf(report, options);
    }
    if (pdf.isEmpty()) {
        err << LoadString(str::kPdfNotMade) << "\n";
        return kExitFailed;
    }
    const std::string error = SaveReportFile(path, std::string_view(pdf.constData(), pdf.size()));
    if (!error.empty()) {
        err << error << "\n";
        return kExitFailed;
    }
    out << FormatText(LoadString(str::kReportWritten).c_str(), path.c_str()) << "\n";
    return kExitOk;
}

std::string ReportRtfWithPictures(const ReportDocument& report) {
    OffscreenGui gui;
    return ReportRtf(report, render::ReportPicturePng);
}

#else

int WritePdfReport(const ReportDocument&, const std::string&, std::ostream&, std::ostream& err) {
    err << LoadString(str::kReportPdfUnavailable) << "\n";
    return kExitFailed;
}

std::string ReportRtfWithPictures(const ReportDocument& report) {
    return ReportRtf(report);
}

#endif

}  // namespace tandrel::cli
