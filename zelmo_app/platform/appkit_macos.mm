// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/appkit.h"

#import <AppKit/AppKit.h>

namespace zelmo::platform {

namespace {
bool set_policy(ActivationPolicy policy)
{
    @try {
        const NSApplicationActivationPolicy p = policy == ActivationPolicy::accessory
                                                    ? NSApplicationActivationPolicyAccessory
                                                    : NSApplicationActivationPolicyRegular;
        return [[NSApplication sharedApplication] setActivationPolicy:p];
    } @catch (NSException *) {
        return false;
    }
}

bool activate()
{
    @try {
        [[NSApplication sharedApplication] activateIgnoringOtherApps:YES];
        return true;
    } @catch (NSException *) {
        return false;
    }
}
} // namespace

AppKit &appkit()
{
    static AppKit instance{set_policy, activate};
    return instance;
}

} // namespace zelmo::platform
