// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/screen_lock.h"

#import <Foundation/Foundation.h>

namespace zelmo::platform {

namespace {

// The screen's lock as the system announces it to every process.
class DistributedLockSource : public ScreenLockSource
{
public:
    DistributedLockSource()
    {
        NSDistributedNotificationCenter *center = [NSDistributedNotificationCenter defaultCenter];
        NSOperationQueue *main = [NSOperationQueue mainQueue];
        _locked = [center addObserverForName:@"com.apple.screenIsLocked" object:nil queue:main
                                  usingBlock:^(NSNotification *) { Q_EMIT locked_changed(true); }];
        _unlocked = [center addObserverForName:@"com.apple.screenIsUnlocked" object:nil queue:main
                                    usingBlock:^(NSNotification *) { Q_EMIT locked_changed(false); }];
    }

    ~DistributedLockSource() override
    {
        NSDistributedNotificationCenter *center = [NSDistributedNotificationCenter defaultCenter];
        [center removeObserver:_locked];
        [center removeObserver:_unlocked];
    }

private:
    id _locked = nil;
    id _unlocked = nil;
};

} // namespace

std::unique_ptr<ScreenLockSource> make_screen_lock_source()
{
    return std::make_unique<DistributedLockSource>();
}

} // namespace zelmo::platform
