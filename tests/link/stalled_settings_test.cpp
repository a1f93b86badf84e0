// A settings save on a disk whose sync does not return: the save waits alone, and polling
// goes on meanwhile.
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "settings/registry_settings.h"
#include "tests/link/link_fixture.h"
#include "tests/support/stalled_disk.h"

namespace {

class StalledSettingsTest : public LinkTest {
protected:
    StalledSettingsTest() { setenv("VT310_REGISTRY", store.path().c_str(), 1); }
    ~StalledSettingsTest() override { unsetenv("VT310_REGISTRY"); }

    std::string stored(const std::string& file) const {
        std::ifstream in(store.path() / "Software" / "VALSEN" / "VT-310A" / "2.1" / file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    TempFolder store;
};

TEST_F(StalledSettingsTest, PollingGoesOnWhileASaveIsStuckInTheStoresSync) {
    ASSERT_TRUE(sim.start(com_link(1)));
    comm.start(state);
    ASSERT_TRUE(wait_cycles(1));
    {
        std::lock_guard lock(state.lock);
        state.log_interval_s = 300;
        set_log_file_name(state, "/data/pomiary.txt");
    }

    StalledDisk disk(StalledDisk::SYNCS);
    std::atomic<int> saved{-1};
    std::thread save([&] { saved = save_settings(state, SETTINGS_LOG); });
    // Released before the join, whatever fails below.
    struct Release {
        StalledDisk& disk;
        std::thread& save;
        ~Release() {
            disk.release();
            if (save.joinable()) save.join();
        }
    } release{disk, save};
    ASSERT_TRUE(disk.wait_stuck());

    const std::size_t mark = ui.mark();
    EXPECT_TRUE(ui.wait_until([mark](const std::vector<WindowCall>& calls) {
        return static_cast<std::size_t>(std::count_if(calls.begin() + static_cast<std::ptrdiff_t>(mark), calls.end(),
                                                      posted_message(MSG_CYCLE_DONE))) >= 5;
    })) << "the poll cycles stopped while the save waited on the disk";
    EXPECT_EQ(saved.load(), -1) << "the save went on before the disk answered";

    disk.release();
    save.join();
    EXPECT_EQ(saved.load(), 1);
    EXPECT_EQ(stored("Interval.dword"), std::string("\x2c\x01\x00\x00", 4));
    EXPECT_EQ(stored("Log File.sz").c_str(), std::string("/data/pomiary.txt"));
}

}  // namespace
