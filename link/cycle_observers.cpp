#include "link/cycle_observers.h"

#include <system_error>
#include <thread>

namespace {
class AllObservers final : public CycleObserver {
public:
    explicit AllObservers(std::vector<std::unique_ptr<CycleObserver>> observers) : observers_(std::move(observers)) {}
    // Each may wait up to a second for a writer stuck on a disk that does not answer: they
    // end side by side, so that the end of a run waits no longer for two than for one.
    ~AllObservers() override {
        std::vector<std::thread> ending;
        for (auto& observer : observers_) {
            CycleObserver* const ends = observer.get();
            try {
                ending.emplace_back([ends] { delete ends; });
                observer.release();
            } catch (const std::system_error&) {
                observer.reset();  // no thread to spare: it ends here, in turn
            }
        }
        for (std::thread& thread : ending) thread.join();
    }
    void cycle_ended(const CycleReading& reading) override {
        for (const auto& observer : observers_) observer->cycle_ended(reading);
    }

private:
    std::vector<std::unique_ptr<CycleObserver>> observers_;
};
}  // namespace

MakeCycleObserver all_cycle_observers(std::vector<MakeCycleObserver> makers) {
    return [makers = std::move(makers)](AppState& state) -> std::unique_ptr<CycleObserver> {
        std::vector<std::unique_ptr<CycleObserver>> observers;
        for (const MakeCycleObserver& make : makers)
            if (make)
                if (auto observer = make(state)) observers.push_back(std::move(observer));
        return std::make_unique<AllObservers>(std::move(observers));
    };
}
