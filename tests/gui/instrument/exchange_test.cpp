// The exchange with the instrument's card from the desktop program: the card
// found in a folder the user named, routes loaded through the dialog,
// recordings made on the card by the instrument stand-in and uploaded
// through the other dialog into the database and its tree.
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>

#include "app/AppSettings.h"
#include "app/LogDialog.h"
#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "gui/support/gui_fixture.h"
#include "instrument/ExchangeDialogs.h"
#include "instrument/LoadRoutes.h"
#include "instrument/LoadRoutesDialog.h"
#include "instrument/UploadDialog.h"
#include "navigation/DatabaseTreeRules.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "sim/Simulator.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/StructureRecords.h"

namespace tandrel::gui::testing {
namespace {

// Size in bytes of one route on the card. After loading, ROUTES.DAT must be exactly this size
// times the number of routes.
constexpr size_t kRouteRecord = 116;

// Builds a plant database and an empty card in the temp directory. It routes both exchange dialogs
// through Answer and folder requests through the folders queue, then opens the main window.
class ExchangeTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
        // The trailing slash lets card file paths be formed by appending bare names, as
        // CardFileSize does.
        card = dir.file("card") + "/";
        ASSERT_TRUE(MakeEmptyCard(card).ok);
        SetExchangeDialogHook([this](QDialog& dialog) { return Answer(dialog); });
        // Answers with an empty string once the queue is used up.
        SetCardFolderHook([this] {
            if (folders.empty()) return QString();
            const QString f = folders.front();
            folders.pop_front();
            return f;
        });
        // The window starts last, with the hooks already in place, so anything it asks at start
        // reaches them.
        window = StartWindow(file("plant.tdf"));
    }
    void TearDown() override {
        // The window is destroyed before the hooks are cleared. The language is reset because the
        // screenshot test switches to Russian.
        window.reset();
        SetExchangeDialogHook({});
        SetCardFolderHook({});
        SetLanguage(Language::English);
        GuiTest::TearDown();
    }

    void RegisterCard() {
        AppSettings().setValue(QStringLiteral("CardFolders"),
                               QStringList{QString::fromStdString(card)});
        // Writing the setting alone is not enough; the window looks for the card when asked to
        // detect it.
        window->DetectInstrumentNow();
    }
    // The user's part in a dialog: tick everything (or what `tick` says),
    // then press the default button, unless told to cancel.
    int Answer(QDialog& dialog) {
        ++dialogsShown;
        // For the load dialog every route is selected and the state of the Load button is
        // recorded. For the upload dialog, when tickUnit is set, only that unit is ticked; the row
        // count is taken either way.
        if (auto* load = qobject_cast<LoadRoutesDialog*>(&dialog)) {
            load->selectAll();
            loadButtonEnabled = load->loadButton()->isEnabled();
        } else if (auto* upload = qobject_cast<UploadDialog*>(&dialog)) {
            if (tickUnit) {
                upload->deselectAll();
                upload->setTicks(*tickUnit, true, true);
            }
            uploadRows = upload->list()->topLevelItemCount();
        }
        // The shot runs before accepting or rejecting, while the dialog still shows its filled-in
        // state.
        if (shot) shot(dialog);
        // Rejected is returned without calling reject. accept() sets the result to Accepted, which
        // result() then returns.
        if (cancel) return QDialog::Rejected;
        dialog.accept();
        return dialog.result();
    }
    bool Enabled(int id) const { return window->commands().action(id)->isEnabled(); }
    // std::filesystem::file_size throws if the card file does not exist.
    size_t CardFileSize(const char* name) const { return std::filesystem::file_size(card + name); }
    uint32_t DataCount() { return window->document().table(Table::Data).count(); }
    // Loads every route onto the card and lets the instrument record rounds.
    SimOutcome LoadAndMeasure(unsigned rounds) {
        RegisterCard();
        EXPECT_TRUE(window->commands().trigger(cmd::kLoadRoutes));
        MeasureOptions options;
        options.rounds = rounds;
        // A fixed seed gives the same recordings on every run.
        options.seed = 3;
        return MeasureCard(card, options);
    }

    void CheckMismatch(MessageAnswer answer, bool taken);

    std::string card;
    std::unique_ptr<MainWindow> window;
    std::deque<QString> folders;
    int dialogsShown = 0;
    bool loadButtonEnabled = false;
    int uploadRows = 0;
    bool cancel = false;
    std::optional<uint16_t> tickUnit;
    std::function<void(QDialog&)> shot;
};

TEST_F(ExchangeTest, TheCommandsFollowTheCardTheDatabaseAndThePropertyPane) {
    struct Case {
        const char* what;
        bool withCard;
        bool unsavedProperties;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"no card", false, false, false},
        {"card", true, false, true},
        {"card, property edits pending", true, true, false},
    };
    // Each case rewrites CardFolders and detects again, so no case depends on the card state left
    // by the previous one.
    for (const Case& c : cases) {
        AppSettings().setValue(
            QStringLiteral("CardFolders"),
            c.withCard ? QStringList{QString::fromStdString(card)} : QStringList{});
        window->DetectInstrumentNow();
        window->propertyPane().setModified(c.unsavedProperties);
        // A refresh is needed so the actions' enabled states follow the new state before they are
        // read.
        window->commands().refresh();
        EXPECT_EQ(window->InstrumentRoot().empty(), !c.withCard) << c.what;
        EXPECT_EQ(Enabled(cmd::kLoadRoutes), c.enabled) << c.what;
        EXPECT_EQ(Enabled(cmd::kUploadData), c.enabled) << c.what;
        EXPECT_TRUE(Enabled(cmd::kOpenCardFolder)) << c.what;
        const QString status = window->findChild<QLabel*>(QStringLiteral("instrumentText"))->text();
        EXPECT_EQ(status.contains(QString::fromStdString(card)), c.withCard)
            << c.what << ": " << status.toStdString();
        // trigger runs in every case; the check fails only when a disabled command still reports
        // that it ran. In the enabled case the loading dialog opens, and that is the one dialog
        // counted below.
        EXPECT_FALSE(window->commands().trigger(cmd::kLoadRoutes) && !c.enabled) << c.what;
    }
    EXPECT_EQ(dialogsShown, 1);  // only the enabled case ran the loading
    // Resets the pane to unmodified before the test ends.
    window->propertyPane().setModified(false);
}

TEST_F(ExchangeTest, OpenCardFolderAcceptsOnlyACardAndRemembersIt) {
    const std::string notCard = dir.file("not-card") + "/";
    std::filesystem::create_directories(notCard);
    // A TRAINS.DAT of a record and a half is no card.
    tandrel::testing::writeFile(notCard + "TRAINS.DAT", std::vector<uint8_t>(4868 + 2434));
    // The first pick is refused. The second is the real card, given without the trailing slash,
    // yet InstrumentRoot is compared with the slashed path.
    folders = {QString::fromStdString(notCard), QString::fromStdString(dir.file("card"))};

    ASSERT_TRUE(window->commands().trigger(cmd::kOpenCardFolder));
    // A refusal means one warning naming the folder, no root and nothing remembered.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("not-card")));
    EXPECT_TRUE(window->InstrumentRoot().empty());
    EXPECT_TRUE(AppSettings().value(QStringLiteral("CardFolders")).toStringList().isEmpty());

    ASSERT_TRUE(window->commands().trigger(cmd::kOpenCardFolder));
    // Still one message: the accepted folder raises none.
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(window->InstrumentRoot(), card);
    EXPECT_EQ(AppSettings().value(QStringLiteral("CardFolders")).toStringList(),
              QStringList{QString::fromStdString(card)});
    EXPECT_TRUE(Enabled(cmd::kLoadRoutes));
    // A new window finds the remembered card by itself.
    window.reset();
    window = StartWindow(file("plant.tdf"));
    window->DetectInstrumentNow();
    EXPECT_EQ(window->InstrumentRoot(), card);
}

TEST_F(ExchangeTest, RoutesGoOntoTheCardAndTheRecordingsComeBackIntoTheTree) {
    Settings().setShowExchangeReport(true);
    // The route count comes from the document before loading. For example, 3 routes must give a
    // ROUTES.DAT of 3 × 116 = 348 bytes.
    const size_t routes = AllRoutesOf(FillRouteList(window->document())).size();
    ASSERT_GT(routes, 0u);
    const SimOutcome measured = LoadAndMeasure(2);
    // gtest builds the streamed text only when the check fails, so messages[0] is read only when a
    // message exists.
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_TRUE(loadButtonEnabled);
    EXPECT_EQ(CardFileSize("ROUTES.DAT"), routes * kRouteRecord);
    // The report dialog opens because ShowExchangeReport was switched on at the start.
    EXPECT_EQ(window->logDialog().caption(), QStringLiteral("Routes loading results"));
    EXPECT_TRUE(window->logDialog().text().contains(QStringLiteral("Routes: added -")));
    ASSERT_TRUE(measured.ok) << measured.message;
    ASSERT_GT(measured.dataSets, 0u);

    const uint32_t before = DataCount();
    ASSERT_TRUE(window->commands().trigger(cmd::kUploadData));
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_GT(uploadRows, 0);
    // Each data set the simulator recorded must become exactly one new Data record.
    EXPECT_EQ(DataCount(), before + measured.dataSets);
    EXPECT_EQ(window->logDialog().caption(), QStringLiteral("Data uploading results"));
    EXPECT_TRUE(window->logDialog().text().contains(QStringLiteral("Added data set of")));

    // The newest recording is in the tree, with a status picture.
    const auto* d = window->document().table(Table::Data).Get<DataRecord>(DataCount() - 1);
    ASSERT_NE(d, nullptr);
    // The tree path is built from the record's slots (unit, point, measure) and then its own id.
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:%1/point:%2/measure:%3/data:%4")
                                       .arg(d->hdr.slot[0])
                                       .arg(d->hdr.slot[1])
                                       .arg(d->hdr.slot[2])
                                       .arg(d->hdr.id)));
    DatabaseTree& tree = window->treePane().model().tree();
    const NodeInfo& node = tree.info(window->treePane().currentNode());
    EXPECT_NE(node.status, kNoStatusPicture);
    EXPECT_TRUE(window->document().IsModified());
}

TEST_F(ExchangeTest, TheReportStaysClosedWhenTheSettingIsOff) {
    Settings().setShowExchangeReport(false);
    ASSERT_TRUE(LoadAndMeasure(1).ok);
    ASSERT_TRUE(window->commands().trigger(cmd::kUploadData));
    // An empty caption means the report dialog never opened in this window.
    EXPECT_TRUE(window->logDialog().caption().isEmpty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(ExchangeTest, CancelledDialogsChangeNothing) {
    RegisterCard();
    cancel = true;
    ASSERT_TRUE(window->commands().trigger(cmd::kLoadRoutes));
    // ROUTES.DAT keeps the zero size it had on the empty card, and the load dialog was the only
    // dialog.
    EXPECT_EQ(CardFileSize("ROUTES.DAT"), 0u);
    EXPECT_EQ(dialogsShown, 1);
}

TEST_F(ExchangeTest, UploadingAnEmptyCardSaysThereIsNothing) {
    // With nothing recorded, upload warns before any dialog, so dialogsShown stays 0.
    RegisterCard();
    ASSERT_TRUE(window->commands().trigger(cmd::kUploadData));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("no data sets")));
    EXPECT_EQ(dialogsShown, 0);
}

// A measure whose metering parameters in the database changed after the card
// was loaded: the user is asked once about it, and the answer decides
// whether its new recording comes in; the other measures' recordings come in
// either way.
void ExchangeTest::CheckMismatch(MessageAnswer answer, bool taken) {
    ASSERT_TRUE(LoadAndMeasure(1).ok);
    CTandrelDoc& doc = window->document();
    // Taken before the upload, so `first` is the index of the first record that the upload adds.
    const uint32_t first = DataCount();
    ASSERT_TRUE(window->commands().trigger(cmd::kUploadData));
    ASSERT_TRUE(messages.empty());
    const auto* d = doc.table(Table::Data).Get<DataRecord>(first);
    ASSERT_NE(d, nullptr);
    // Finds the measure that owns the first uploaded data set by its three slots.
    const uint32_t m =
        doc.Find(Table::Measure, doc.glid(), {d->hdr.slot[0], d->hdr.slot[1], d->hdr.slot[2]});
    ASSERT_NE(m, 0u);
    // Flipping the lowest bit of quantity changes this measure's metering parameters after its
    // route is already on the card.
    doc.table(Table::Measure).Get<MeasureRecord>(m)->descriptor.quantity ^= 1;
    MeasureOptions next;
    next.seed = 9;
    // The second round starts 30 × 24 × 3600 = 2,592,000 seconds after the default start, with
    // another seed.
    next.start = DefaultSimStart() + 30 * 24 * 3600;
    const SimOutcome again = MeasureCard(card, next);
    ASSERT_TRUE(again.ok) << again.message;

    const uint32_t before = DataCount();
    // One answer is queued for the single expected question.
    answers = {answer};
    ASSERT_TRUE(window->commands().trigger(cmd::kUploadData));
    ASSERT_EQ(messages.size(), 1u) << "only the changed measure is asked about";
    EXPECT_EQ(messages[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Metering parameters")));
    const uint32_t added = DataCount() - before;
    // Yes brings in all of round two. No brings in fewer, but still more than none, because the
    // other measures come in either way.
    if (taken)
        EXPECT_EQ(added, again.dataSets);
    else
        EXPECT_LT(added, again.dataSets);
    EXPECT_GT(added, 0u);
}

TEST_F(ExchangeTest, DifferingMeteringParametersAnsweredNoLeaveTheDataOut) {
    CheckMismatch(MessageAnswer::No, false);
}

TEST_F(ExchangeTest, DifferingMeteringParametersAnsweredYesTakeTheData) {
    CheckMismatch(MessageAnswer::Yes, true);
}

TEST_F(ExchangeTest, F2AndF3ShowTheCardsReports) {
    // With no card registered, the report request ends in a message and not a dialog.
    window->ShowInstrumentReport(false);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("No instrument is connected")));

    RegisterCard();
    const std::string report = "Route DAILY: 12 of 12\r\n";
    tandrel::testing::writeFile(card + "Report.txt", {report.begin(), report.end()});
    // DBReport.txt is removed so the second report shows the not-found text.
    std::filesystem::remove(card + "DBReport.txt");
    window->ShowInstrumentReport(false);
    EXPECT_EQ(window->logDialog().caption(), QStringLiteral("Uploaded 'Report.txt'"));
    EXPECT_TRUE(window->logDialog().text().contains(QStringLiteral("Route DAILY: 12 of 12")));
    window->ShowInstrumentReport(true);
    EXPECT_EQ(window->logDialog().caption(), QStringLiteral("Uploaded 'DBReport.txt'"));
    EXPECT_TRUE(window->logDialog().text().startsWith(QStringLiteral("The file was not found")));
    // Still one message: the missing file is reported in the log dialog.
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(ExchangeTest, ScreenshotsOfTheDialogs) {
    const QString folder = QStringLiteral(TANDREL_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList written;
    // take arms the shot hook for the dialogs that follow. The file name is picked by the language
    // current when the dialog opens; folder and written are captured by reference, the names by
    // value.
    const auto take = [&](const char* english, const char* russian) {
        shot = [&, english, russian](QDialog& dialog) {
            dialog.show();
            const char* name = CurrentLanguage() == Language::Russian ? russian : english;
            const QString path = folder + QStringLiteral("/%1.png").arg(QLatin1String(name));
            // Only files that saved are counted. Four are expected: the English load and upload,
            // and the Russian upload and load.
            if (dialog.grab().save(path)) written << path;
            dialog.hide();
        };
    };
    Settings().setShowExchangeReport(false);
    take("load-routes-en", "load-routes-ru");
    ASSERT_TRUE(LoadAndMeasure(1).ok);
    take("upload-en", "upload-ru");
    // Free data and a balancing recording are added to the card so the upload screenshot lists
    // them as well.
    ASSERT_TRUE(RecordFreeData(card, 2).ok);
    ASSERT_TRUE(RecordBalancing(card, 1).ok);
    // Nothing uploaded: the same card again in Russian.
    cancel = true;
    ASSERT_TRUE(window->commands().trigger(cmd::kUploadData));
    SetLanguage(Language::Russian);
    // The window is rebuilt after the language switch so its texts are in Russian.
    window.reset();
    window = StartWindow(file("plant.tdf"));
    RegisterCard();
    ASSERT_TRUE(window->commands().trigger(cmd::kUploadData));
    // Re-armed with the load names for the Russian load dialog, after the Russian upload shot
    // above used the upload names.
    take("load-routes-en", "load-routes-ru");
    ASSERT_TRUE(window->commands().trigger(cmd::kLoadRoutes));
    EXPECT_EQ(written.size(), 4) << written.join(u' ').toStdString();
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace tandrel::gui::testing
