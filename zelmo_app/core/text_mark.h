// SPDX-License-Identifier: MIT
#pragma once

// Marks a source text kept in a constant that reaches the translator later; it
// stands for the text itself and lets the translation check find it. Layers
// below the translator mark their texts with it too.
#define ZELMO_TR_NOOP(text) text
