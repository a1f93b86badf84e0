#include "ipc/qt/qt_descriptor_watch.h"

#include <QSocketNotifier>

namespace {
class QtWatch final : public DescriptorWatch {
public:
    QtWatch(int descriptor, DescriptorReady ready, QObject* owner)
        : ready_(std::make_shared<DescriptorReady>(std::move(ready))),
          read_(new QSocketNotifier(descriptor, QSocketNotifier::Read, owner)),
          write_(new QSocketNotifier(descriptor, QSocketNotifier::Write, owner)) {
        write_->setEnabled(false);
        // The callbacks hold the function by a shared pointer: the watch may be destroyed
        // from within one of them.
        QObject::connect(read_, &QSocketNotifier::activated, [ready = ready_] { (*ready)(true, false); });
        QObject::connect(write_, &QSocketNotifier::activated, [ready = ready_] { (*ready)(false, true); });
    }
    ~QtWatch() override {
        // Disabled at once, so a descriptor closed right after is no longer watched; deleted
        // once the event loop is out of their signals, or with the watcher at the latest.
        for (QSocketNotifier* notifier : {read_, write_}) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    void want_write(bool wanted) override { write_->setEnabled(wanted); }

private:
    std::shared_ptr<DescriptorReady> ready_;
    QSocketNotifier* read_;
    QSocketNotifier* write_;
};
}  // namespace

QtDescriptorWatcher::QtDescriptorWatcher() { previous_ = install_descriptor_watcher(this); }

QtDescriptorWatcher::~QtDescriptorWatcher() { install_descriptor_watcher(previous_); }

std::unique_ptr<DescriptorWatch> QtDescriptorWatcher::watch(int descriptor, DescriptorReady ready) {
    return std::make_unique<QtWatch>(descriptor, std::move(ready), &context_);
}
