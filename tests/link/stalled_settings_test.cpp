// A settings save on a disk whose sync does not return: the save waits alone, and polling
// goes on meanwhile.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "settings/registry_settings.h"
#include "settings/settings_saver.h"
#include "state/messages.h"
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

// The windows' saves go to the settings saver: asked while the disk holds a save, they return
// at once, and are written in the order asked, each with the values of its moment.
TEST_F(StalledSettingsTest, TheSaverTakesSavesAtOnceAndWritesThemInOrderOnceTheDiskAnswers) {
    std::atomic<std::size_t> asked{0};
    {
        StalledDisk disk(StalledDisk::SYNCS);
        state.colors = {1, 2};
        save_settings_later(state, SETTINGS_COLORS);
        ASSERT_TRUE(disk.wait_stuck());
        // Asked while the disk holds the first save: taken at once, on another thread, so a
        // return that waits on the disk shows as a count that does not move.
        std::thread windows_thread([&] {
            state.colors = {3, 4};
            save_settings_later(state, SETTINGS_COLORS);
            ++asked;
            state.port_number = 7;
            save_settings_later(state, SETTINGS_PORT);
            ++asked;
            state.colors = {5, 6};  // after the last save asked: never stored
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (asked < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        EXPECT_EQ(asked.load(), 2u) << "a save waited on the disk";
        EXPECT_EQ(stored("Colors.binary"), "") << "written before the disk answered";
        disk.release();
        windows_thread.join();
        EXPECT_TRUE(finish_settings_saves(std::chrono::seconds(20)));
    }
    EXPECT_EQ(stored("Colors.binary"), std::string("\3\0\0\0\4\0\0\0", 8));
    EXPECT_EQ(stored("Port.dword"), std::string("\7\0\0\0", 4));
    EXPECT_TRUE(ui.posted(MSG_SETTINGS_PROBLEM).empty());
}

// A save that fails is told to the window that asked; one the disk holds past the end of the
// run is left behind and tells no one.
TEST_F(StalledSettingsTest, TheSaverTellsItsFailuresAndIsLeftBehindByAStuckDisk) {
    const std::filesystem::path key = store.path() / "Software" / "VALSEN" / "VT-310A" / "2.1";
    std::filesystem::create_directories(key.parent_path());
    std::ofstream(key) << "";  // a file where the key's folder must be
    save_settings_later(state, SETTINGS_ALL);
    ASSERT_TRUE(finish_settings_saves(std::chrono::seconds(20)));
    const auto told = ui.posted(MSG_SETTINGS_PROBLEM, MAIN_WINDOW);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text.rfind("Nie udało się zapisać ustawień (rejestracja wyników, port szeregowy, kolory, ", 0), 0u)
        << told[0].text;

    std::filesystem::remove(key);
    std::filesystem::create_directories(key / "Colors.binary");  // this one fails, once the disk answers
    StalledDisk disk(StalledDisk::SYNCS);
    save_settings_later(state, SETTINGS_LOG | SETTINGS_COLORS);
    ASSERT_TRUE(disk.wait_stuck());
    const auto asked_to_finish = std::chrono::steady_clock::now();
    EXPECT_FALSE(finish_settings_saves(std::chrono::milliseconds(200)));
    EXPECT_LT(std::chrono::steady_clock::now() - asked_to_finish, std::chrono::seconds(5));
    disk.release();
    ASSERT_TRUE(disk.wait_returned_and_closed());
    // The next save has a thread of its own; written after the one left behind, it tells its
    // own failure alone.
    save_settings_later(state, SETTINGS_COLORS);
    ASSERT_TRUE(finish_settings_saves(std::chrono::seconds(20)));
    EXPECT_EQ(ui.posted(MSG_SETTINGS_PROBLEM).size(), 2u);
}

}  // namespace
