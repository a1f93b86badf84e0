// Several observers beside the link where the thread takes one.
#include "link/cycle_observers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Notes what happens to it; its end takes `ending` (a writer waiting for a stuck disk).
class Noting final : public CycleObserver {
public:
    Noting(std::string& notes, std::mutex& lock, char name, std::chrono::milliseconds ending = 0ms)
        : notes_(notes), lock_(lock), name_(name), ending_(ending) {
        note('+');
    }
    ~Noting() override {
        std::this_thread::sleep_for(ending_);
        note('-');
    }
    void cycle_ended(const CycleReading&) override { note(' '); }

private:
    void note(char what) {
        std::lock_guard lock(lock_);
        notes_ += what == ' ' ? std::string(1, name_) : std::string{what, name_};
    }
    std::string& notes_;
    std::mutex& lock_;
    char name_;
    std::chrono::milliseconds ending_;
};

TEST(CycleObservers, AllAreMadeToldInOrderAndEndedSideBySide) {
    std::string notes;
    std::mutex lock;
    AppState state;
    const auto maker = [&](char name) {
        return [&, name](AppState&) -> std::unique_ptr<CycleObserver> {
            return std::make_unique<Noting>(notes, lock, name, 600ms);
        };
    };
    const MakeCycleObserver both = all_cycle_observers({maker('a'), nullptr, maker('b')});
    auto observer = both(state);
    observer->cycle_ended(CycleReading{});
    observer->cycle_ended(CycleReading{});
    const auto start = std::chrono::steady_clock::now();
    observer.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1100ms);
    EXPECT_TRUE(notes == "+a+babab-a-b" || notes == "+a+babab-b-a") << notes;
}

}  // namespace
