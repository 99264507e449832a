// A process killed at any moment of appending leaves only records that an
// append completed: after the next open every record is whole, the index
// agrees with the records and the next append goes right behind them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <random>

#include "storage/TableFile.h"
#include "support/test_support.h"

using namespace tandrel;
using tandrel::testing::TempDir;

namespace {

constexpr uint32_t kSize =
    8 * 1024 + 60;  // several pages: a record is written in more than one step

// Every byte of record `id` that the append does not write itself.
uint8_t PatternByte(uint16_t id, uint32_t offset) {
    return static_cast<uint8_t>(id * 31 + offset * 7 + 1);
}

bool WrittenByAppend(uint32_t offset) {
    return offset < 2 || (offset >= 40 && offset < 47) || (offset >= 48 && offset < 52);
}

std::vector<uint8_t> Image(uint16_t id) {
    std::vector<uint8_t> bytes(kSize);
    for (uint32_t k = 0; k < kSize; ++k) bytes[k] = PatternByte(id, k);
    auto* h = reinterpret_cast<RecordHeader*>(bytes.data());
    h->glid = 0x5A5A;
    h->id = id;
    for (auto& slot : h->slot) slot = 1;
    return bytes;
}

// Appends records 1, 2, 3, ... one by one and in batches until killed.
[[noreturn]] void AppendForever(const std::string& path) {
    CTableFile t;
    if (!t.Open(path, kSize, 1, true, true, true)) _exit(2);
    std::vector<uint8_t> batch;
    for (uint32_t round = 0;; ++round) {
        const uint32_t n = round % 3 == 0 ? 1 + round % 7 : 1;
        batch.clear();
        for (uint32_t k = 0; k < n; ++k) {
            const auto image = Image(static_cast<uint16_t>(t.count() + k));
            batch.insert(batch.end(), image.begin(), image.end());
        }
        if (t.AppendRecords(batch.data(), n) == 0) _exit(3);
        if (t.count() > 3000) {
            t.Close();
            std::filesystem::remove(path);
            std::filesystem::remove(path + "_index");
            if (!t.Open(path, kSize, 1, true, true, true)) _exit(2);
        }
    }
}

}  // namespace

TEST(AppendCrash, KilledAppendsLeaveOnlyWholeRecords) {
    TempDir dir;
    const std::string path = dir.file("db.unit");
    std::mt19937 rng(11);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        std::filesystem::remove(path);
        std::filesystem::remove(path + "_index");
        const pid_t child = fork();
        if (child == 0) AppendForever(path);
        usleep(2000 + rng() % 20000);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the appender stopped by itself: " << status;

        CTableFile t;
        if (!std::filesystem::exists(path)) continue;  // killed before the table existed
        t.Open(path, kSize, 1, true, true, true);
        ASSERT_TRUE(t.isOpen()) << t.lastError();
        for (uint32_t i = 1; i < t.count(); ++i) {
            const uint8_t* rec = t.GetRecord(i);
            const auto* h = reinterpret_cast<const RecordHeader*>(rec);
            ASSERT_EQ(rec[0], 1) << "record " << i << " is not live";
            ASSERT_EQ(h->id, i) << "record " << i;
            auto expected = Image(static_cast<uint16_t>(i));
            for (uint32_t k = 0; k < kSize; ++k)  // the header and what the append wrote
                if (WrittenByAppend(k) || k < 16 || (k >= 24 && k < 34)) expected[k] = rec[k];
            ASSERT_EQ(std::memcmp(rec, expected.data(), kSize), 0) << "record " << i << " is torn";
            const Glid glid = h->glid;
            ASSERT_EQ(glid, Glid{0x5A5A});
            ASSERT_EQ(t.FindRecord(1, 1, nullptr, *t.GetIndexEntry(i)), i);
        }
        const uint32_t before = t.count();
        const auto image = Image(static_cast<uint16_t>(before));
        ASSERT_EQ(t.AppendRecord(image.data()), before);
        t.Close();
        EXPECT_EQ(std::filesystem::file_size(path), 16u + uint64_t{before + 1} * kSize)
            << "the next append goes right behind the last whole record";
    }
}
