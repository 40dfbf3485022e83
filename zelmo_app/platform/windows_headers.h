// SPDX-License-Identifier: MIT
#pragma once

// <windows.h> as the platform layer's Windows sources include it: without the
// min and max macros, which break std::min and std::max, and without the parts
// of the API that none of them uses. For those sources alone.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
