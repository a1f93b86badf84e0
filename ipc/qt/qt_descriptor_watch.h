#pragma once
// The descriptor watcher on Qt's event loop: socket notifiers on the user-interface thread.

#include <QObject>

#include "ipc/descriptor_watch.h"

class QtDescriptorWatcher final : public DescriptorWatcher {
public:
    QtDescriptorWatcher();  // installs itself
    ~QtDescriptorWatcher() override;
    QtDescriptorWatcher(const QtDescriptorWatcher&) = delete;
    QtDescriptorWatcher& operator=(const QtDescriptorWatcher&) = delete;

    std::unique_ptr<DescriptorWatch> watch(int descriptor, DescriptorReady ready) override;

private:
    QObject context_;  // owns the notifiers not yet deleted
    DescriptorWatcher* previous_ = nullptr;
};
