#include "link/cycle_observers.h"

namespace {
class AllObservers final : public CycleObserver {
public:
    explicit AllObservers(std::vector<std::unique_ptr<CycleObserver>> observers) : observers_(std::move(observers)) {}
    // The last made goes first, as members of a class end: a later observer may lean on an
    // earlier one, never the reverse.
    ~AllObservers() override {
        while (!observers_.empty()) observers_.pop_back();
    }
    void cycle_ended() override {
        for (const auto& observer : observers_) observer->cycle_ended();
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
