// Several observers beside the link where the thread takes one.
#include "link/cycle_observers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Noting final : public CycleObserver {
public:
    Noting(std::string& notes, char name) : notes_(notes), name_(name) { notes_ += std::string("+") + name_; }
    ~Noting() override { notes_ += std::string("-") + name_; }
    void cycle_ended() override { notes_ += name_; }

private:
    std::string& notes_;
    char name_;
};

TEST(CycleObservers, AllAreMadeToldAndEndedTheLastFirst) {
    std::string notes;
    AppState state;
    const auto maker = [&notes](char name) {
        return [&notes, name](AppState&) -> std::unique_ptr<CycleObserver> { return std::make_unique<Noting>(notes, name); };
    };
    const MakeCycleObserver both = all_cycle_observers({maker('a'), nullptr, maker('b')});
    {
        const auto observer = both(state);
        observer->cycle_ended();
        observer->cycle_ended();
    }
    EXPECT_EQ(notes, "+a+babab-b-a");
}

}  // namespace
