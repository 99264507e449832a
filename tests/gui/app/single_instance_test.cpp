// A later start of the program with a database (the file manager's open)
// hands the file to the running copy, which asks about unsaved changes as
// File > Open does.
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <filesystem>
#include <future>

#include "app/SingleInstance.h"
#include "gui/support/gui_fixture.h"
#include "strings/StringIds.h"

namespace tandrel::gui::testing {
namespace {

// Turns the event loop until `done` holds or the time is up.
bool Until(const std::function<bool()>& done, int ms = 5000) {
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

std::string MakeEmptyDatabase(const std::string& path) {
    CTandrelDoc doc;
    doc.NewDatabase();
    if (!doc.SaveAs(path)) return doc.LastError();
    doc.Close();
    return {};
}

class HandOverTest : public GuiTest {
  protected:
    QString folder() const { return QString::fromStdString(dir.path().string()); }
    // The later copy runs in a thread of its own: it waits on the socket
    // while this thread's event loop lets the running copy answer.
    bool handOverFromLaterCopy(const QString& path, int waitMs = 3000) {
        auto later = std::async(std::launch::async, [this, path, waitMs] {
            return SingleInstance(folder()).handOver(path, waitMs);
        });
        Until([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
              waitMs + 5000);
        return later.get();
    }
};

TEST_F(HandOverTest, TheRunningCopyGetsTheAbsolutePath) {
    SingleInstance running(folder());
    ASSERT_TRUE(running.acquire());
    QStringList opened;
    running.setOpenHandler([&](const QString& path) { opened << path; });

    // Relative to where the later copy was started; a file name may hold a line break.
    const QString relative = QStringLiteral("plant one.tdf");
    const QString odd = file("odd\nname.tdf");
    EXPECT_TRUE(handOverFromLaterCopy(relative));
    EXPECT_TRUE(handOverFromLaterCopy(odd));
    ASSERT_TRUE(Until([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[0], QFileInfo(relative).absoluteFilePath());
    EXPECT_EQ(opened[1], odd);
}

TEST_F(HandOverTest, NothingIsTakenWithoutARunningCopyThatOpensFiles) {
    // No copy runs: the later copy gives up when its time is up.
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(handOverFromLaterCopy(file("a.tdf"), 300));
    EXPECT_LT(clock.elapsed(), 3000);

    // A copy that opens no files (it is not the desktop program) refuses.
    SingleInstance running(folder());
    ASSERT_TRUE(running.acquire());
    EXPECT_FALSE(handOverFromLaterCopy(file("a.tdf")));
}

TEST_F(HandOverTest, AsksAboutUnsavedChangesAsFileOpenDoes) {
    ASSERT_EQ(MakeEmptyDatabase(dir.file("first.tdf")), "");
    ASSERT_EQ(MakeEmptyDatabase(dir.file("second.tdf")), "");
    const auto window = StartWindow(file("first.tdf"));
    window->document().SetModified();

    // Cancel keeps the database with its changes.
    answers = {MessageAnswer::Cancel};
    window->OpenHandedFile(file("second.tdf"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Question);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("first")))
        << messages[0].text.toStdString();
    EXPECT_EQ(window->document().Path(), dir.file("first.tdf"));
    EXPECT_TRUE(window->document().IsModified());

    // "No" drops the changes and opens the handed file.
    answers = {MessageAnswer::No};
    window->OpenHandedFile(file("second.tdf"));
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(window->document().Path(), dir.file("second.tdf"));
}

TEST_F(HandOverTest, WaitsForTheDialogOnScreen) {
    ASSERT_EQ(MakeEmptyDatabase(dir.file("first.tdf")), "");
    ASSERT_EQ(MakeEmptyDatabase(dir.file("second.tdf")), "");
    const auto window = StartWindow(file("first.tdf"));
    QDialog dialog(window.get());
    dialog.setModal(true);
    dialog.show();
    ASSERT_TRUE(Until([] { return QApplication::activeModalWidget() != nullptr; }));

    window->OpenHandedFile(file("second.tdf"));
    Until([] { return false; }, 2 * MainWindow::kHandedFileRetryMs);
    EXPECT_EQ(window->document().Path(), dir.file("first.tdf"));

    dialog.close();
    EXPECT_TRUE(Until([&] { return window->document().Path() == dir.file("second.tdf"); }));
}

// Without the session's runtime folder the lock and the socket live in
// /tmp, where another user may make the folder first and listen in it.
TEST_F(HandOverTest, AFolderThatOthersMayEnterIsNotUsed) {
    const QString expected = file("run");
    const std::string path = dir.file("run"), elsewhere = dir.file("elsewhere");
    const QString stranger = QDir(expected).filePath(QStringLiteral("tandrel.socket"));
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"open to all",
         [&] {
             ASSERT_EQ(::mkdir(path.c_str(), 0777), 0);
             ::chmod(path.c_str(), 0777);
         }},
        {"open to the group",
         [&] {
             ASSERT_EQ(::mkdir(path.c_str(), 0750), 0);
             ::chmod(path.c_str(), 0750);
         }},
        {"a link to a private folder",
         [&] {
             ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
             ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path);
        std::filesystem::remove_all(elsewhere);
        c.make();
        // Whoever made the folder listens where the program looks.
        QLocalServer listener;
        ASSERT_TRUE(listener.listen(stranger));

        const SingleInstance::Folder folder = SingleInstance::PrivateFolder(expected);
        EXPECT_EQ(folder.refused, expected);
        const QByteArray fresh = QFile::encodeName(folder.path);
        struct stat st {};
        ASSERT_EQ(::lstat(fresh.constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        {
            SingleInstance running(folder);
            EXPECT_TRUE(running.acquire()) << "an answer in that folder is not believed";
            SingleInstance later(SingleInstance::PrivateFolder(expected));
            EXPECT_TRUE(later.acquire());
            EXPECT_FALSE(later.handOver(file("plant.tdf"), 300));
            QApplication::processEvents();
            EXPECT_FALSE(listener.hasPendingConnections()) << "the stranger heard from a copy";
        }
        // The fresh folders went with their copies, and nothing was left in the refused one.
        EXPECT_FALSE(QFileInfo::exists(folder.path));
        EXPECT_EQ(QDir(QString::fromStdString(dir.path().string()))
                      .entryList({QStringLiteral("run-*")}, QDir::AllEntries | QDir::System),
                  QStringList());
        EXPECT_EQ(QDir(expected).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("tandrel.socket")});
    }
}

TEST_F(HandOverTest, APrivateFolderIsMadeAndSharedByTheCopies) {
    const QString expected = file("run");
    const SingleInstance::Folder made = SingleInstance::PrivateFolder(expected);
    EXPECT_EQ(made.path, expected);
    EXPECT_EQ(made.refused, QString());
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    SingleInstance first(SingleInstance::PrivateFolder(expected));
    ASSERT_TRUE(first.acquire());
    SingleInstance second(SingleInstance::PrivateFolder(expected));
    EXPECT_EQ(second.refusedFolder(), QString());
    EXPECT_FALSE(second.acquire());
}

// The program itself: a second start with a database ends at once and the
// running copy opens it (its log says so).
TEST_F(HandOverTest, SecondStartOfTheProgramHandsTheFileOver) {
    ASSERT_EQ(MakeEmptyDatabase(dir.file("first.tdf")), "");
    ASSERT_EQ(MakeEmptyDatabase(dir.file("second.tdf")), "");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString program = QStringLiteral(TANDREL_BIN_DIR "/tandrel");

    QProcess running;
    running.setProcessEnvironment(env);
    running.start(program, {file("first.tdf")});
    ASSERT_TRUE(running.waitForStarted());
    const QString socket = QDir(folder()).filePath(QStringLiteral("tandrel.socket"));
    ASSERT_TRUE(Until([&] { return QFileInfo::exists(socket); }, 20000));

    QProcess later;
    later.setProcessEnvironment(env);
    later.setWorkingDirectory(folder());
    later.start(program, {QStringLiteral("second.tdf")});
    ASSERT_TRUE(later.waitForFinished(20000));
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();

    const std::string log = dir.file("second.track");
    EXPECT_TRUE(Until(
        [&] { return tandrel::testing::Text(log).find("Load DB") != std::string::npos; }, 20000))
        << tandrel::testing::Text(log);
    EXPECT_EQ(running.state(), QProcess::Running);
    running.kill();
    running.waitForFinished();
}

}  // namespace
}  // namespace tandrel::gui::testing
