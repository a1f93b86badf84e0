// Several observers beside the link where the thread takes one.
#include "link/cycle_observers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {

// A latch whose wait gives up after a while, so that ends taken in turn fail the test rather
// than hang it.
class Meeting {
public:
    explicit Meeting(int expected) : left_(expected) {}
    // True once everyone arrived; false when they did not within the wait.
    bool arrive_and_wait() {
        std::unique_lock lock(lock_);
        if (--left_ <= 0) all_.notify_all();
        return all_.wait_for(lock, std::chrono::seconds(20), [this] { return left_ <= 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable all_;
    int left_;
};

// Notes what happens to it. Its end, like a writer's waiting for a stuck disk, waits until
// every observer's end has begun: ends taken one after the other note an 'x'.
class Noting final : public CycleObserver {
public:
    Noting(std::string& notes, std::mutex& lock, char name, Meeting& ending)
        : notes_(notes), lock_(lock), name_(name), ending_(ending) {
        note('+');
    }
    ~Noting() override {
        note(ending_.arrive_and_wait() ? '-' : 'x');
    }
    void cycle_ended(const CycleReading& reading) override { note(static_cast<char>('0' + reading.pressure)); }

private:
    void note(char what) {
        std::lock_guard lock(lock_);
        notes_ += std::string{what, name_};
    }
    std::string& notes_;
    std::mutex& lock_;
    char name_;
    Meeting& ending_;
};

TEST(CycleObservers, AllAreMadeToldInOrderAndEndedSideBySide) {
    std::string notes;
    std::mutex lock;
    Meeting ending(2);
    AppState state;
    const auto maker = [&](char name) {
        return [&, name](AppState&) -> std::unique_ptr<CycleObserver> {
            return std::make_unique<Noting>(notes, lock, name, ending);
        };
    };
    const MakeCycleObserver both = all_cycle_observers({maker('a'), nullptr, maker('b')});
    auto observer = both(state);
    CycleReading reading;
    reading.pressure = 1;
    observer->cycle_ended(reading);
    reading.pressure = 2;
    observer->cycle_ended(reading);
    observer.reset();  // returns only once both have ended, each waiting for the other
    EXPECT_TRUE(notes == "+a+b1a1b2a2b-a-b" || notes == "+a+b1a1b2a2b-b-a") << notes;
}

}  // namespace
