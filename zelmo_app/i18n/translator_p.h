// SPDX-License-Identifier: MIT
#pragma once

// Test-only access to the translator's internals; not part of its interface.

#include <QString>

namespace zelmo {

struct TranslatorInternals
{
    // Puts another folder in place of zelmo_app/i18n beside the executable;
    // empty restores it.
    static void set_translations_dir(const QString &dir);
};

} // namespace zelmo
