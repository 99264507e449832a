#include "fleet_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "demo/DemoRecordings.h"
#include "editing/DocumentRules.h"
#include "editing/StructureEditing.h"
#include "instrument/LoadRoutes.h"
#include "instrument/Upload.h"
#include "platform/Clock.h"
#include "sim/Simulator.h"
#include "support/database_fixture.h"
#include "support/measured_round.h"

namespace tandrel {

testing::PgTestServer* FleetServerEnvironment::server = nullptr;

void FleetServerEnvironment::SetUp() {
    server = new testing::PgTestServer(TANDREL_PG_TEST_DIR);
    ASSERT_TRUE(server->Start()) << server->error();
}

void FleetServerEnvironment::TearDown() {
    delete server;
    server = nullptr;
}

namespace {
::testing::Environment* const kServer =
    ::testing::AddGlobalTestEnvironment(new FleetServerEnvironment);
std::atomic<int> databases{0};
}  // namespace

void FleetTest::SetUp() {
    ASSERT_NE(FleetServerEnvironment::server, nullptr);
    testing::UseFreshSettings(dir.file("cfg"));
    const std::string name = "t" + std::to_string(++databases);
    ASSERT_TRUE(FleetServerEnvironment::server->CreateDatabase(name))
        << FleetServerEnvironment::server->error();
    conninfo = FleetServerEnvironment::server->conninfo(name);
    card = dir.file("card");
    // The record of the last GLID given on the machine is the test's own.
    SetLastGlidFiles(dir.file("shared-glid"), dir.file("own-glid"));
}

void FleetTest::TearDown() {
    SetLastGlidFiles("", "");
}

testing::Outcome FleetTest::Cli(const std::vector<std::string>& args) {
    return testing::RunProgram(dir.path().string(), "tandrel-cli", args);
}

std::string FleetTest::Ok(const std::vector<std::string>& args) {
    const testing::Outcome o = Cli(args);
    EXPECT_EQ(o.exit, 0) << args[0] << ": " << o.err << o.out;
    return o.out;
}

pid_t FleetTest::StartCli(const std::vector<std::string>& args) {
    const std::string bin = std::string(TANDREL_BIN_DIR) + "/tandrel-cli";
    const std::string out = dir.file("child.out");
    const pid_t child = fork();
    if (child == 0) {
        setenv("TANDREL_CONFIG_DIR", dir.file("cfg").c_str(), 1);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        std::vector<char*> argv{const_cast<char*>(bin.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

void FleetTest::MakePlant(const std::string& db, const std::string& name, unsigned rounds) {
    // Made in this process through the operations the commands run: the
    // tests spend their time on the sync, not on starting programs.
    CTandrelDoc doc;
    ApplyProgramRules(doc);
    {
        const ScopedClockOverride clock(IdentityTime());
        doc.NewDatabase();
        ASSERT_TRUE(doc.SaveAs(db)) << doc.LastError();
    }
    ASSERT_TRUE(AddUnit(doc, name).ok);
    ASSERT_TRUE(AddPoint(doc, 1, "A").ok);
    ASSERT_TRUE(AddPoint(doc, 1, "B", {}, kPointVibration, kChannelB).ok);
    ASSERT_TRUE(AddRoute(doc, 1, "R1").ok);
    for (uint16_t point : {1, 2}) {
        ASSERT_TRUE(AddMeasure(doc, 1, point, 8).ok);
        ASSERT_TRUE(AddMeasure(doc, 1, point, 1).ok);
        ASSERT_TRUE(AssignMeasureToRoute(doc, 1, 1, point, 1).ok);
        ASSERT_TRUE(AssignMeasureToRoute(doc, 1, 1, point, 2).ok);
    }
    ASSERT_TRUE(doc.Save()) << doc.LastError();
    std::filesystem::remove_all(card);
    ASSERT_NO_FATAL_FAILURE(tandrel::testing::LoadEveryRoute(doc, card));
    doc.Close();
    MeasureAndUpload(db, rounds, DefaultSimStart(), false);
}

void FleetTest::MakeDemo(const std::string& db) {
    CTandrelDoc doc;
    ApplyProgramRules(doc);
    const ScopedClockOverride clock(IdentityTime());
    demo::DemoDatabase made;
    ASSERT_TRUE(demo::WriteDemoDatabase(doc, db, made)) << made.error;
}

void FleetTest::MeasureAndUpload(const std::string& db, unsigned rounds, int64_t start,
                                 bool withCli, FaultKind fault) {
    MeasureOptions options;
    options.rounds = rounds;
    options.start = start;
    options.fault = fault;
    if (withCli) {
        const SimOutcome measured = MeasureCard(card, options);
        ASSERT_TRUE(measured.ok) << measured.message;
        Ok({"upload", db, card});
        return;
    }
    CTandrelDoc doc;
    ApplyProgramRules(doc);
    ASSERT_TRUE(doc.Open(db)) << doc.LastError();
    tandrel::testing::MeasureAndUpload(doc, card, options, dir.path().string());
}

int64_t FleetTest::IdentityTime() {
    static int64_t next = DefaultSimStart() - 30 * 24 * 3600;
    return next += 61;
}

std::vector<std::string> FleetTest::Rows(const std::string& sql) {
    fleet::PgConnection db(conninfo);
    const fleet::PgResult r = db.Exec(sql);
    std::vector<std::string> rows;
    for (int i = 0; i < r.rows(); ++i) {
        std::string line;
        for (int c = 0; c < r.columns(); ++c) {
            if (c) line += "|";
            line += r.isNull(i, c) ? "NULL" : r.text(i, c);
        }
        rows.push_back(line);
    }
    return rows;
}

int64_t FleetTest::Number(const std::string& sql) {
    fleet::PgConnection db(conninfo);
    return db.Exec(sql).integer(0, 0);
}

std::string FleetTest::Snapshot() {
    std::string all;
    for (const char* t : {"plant", "unit", "point", "measure", "route", "route_measure", "dataset",
                          "scalar", "sample", "sync_table", "sync_block"}) {
        all += std::string("== ") + t + "\n";
        for (const std::string& row :
             Rows(std::string("SELECT xmin::text || ' ' || x::text FROM tandrel.") + t +
                  " x ORDER BY 1"))
            all += row + "\n";
    }
    return all;
}

uint32_t FleetTest::LiveRecords(const std::string& db, Table t) {
    CTandrelDoc doc;
    EXPECT_TRUE(doc.Open(db)) << doc.LastError();
    CTableFile& table = doc.table(t);
    uint32_t live = 0;
    for (uint32_t i = 1; i < table.count(); ++i) live += table.GetRecord(i)[0] == 1;
    return live;
}

}  // namespace tandrel
