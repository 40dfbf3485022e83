// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace zelmo::languages {

// An interface language: the code stored in config.json and naming <code>.json,
// and the language's name in itself, as language choosers show it.
struct Language
{
    QString code;
    QString native_name;
};

// The interface languages, in the order the language box lists them.
const std::vector<Language> &all();

// The first of `ui_languages` (BCP 47 or POSIX names, any region) that is an
// interface language; the default language "zh" when none is.
QString pick(const QStringList &ui_languages);

// The desktop's language by pick(): what the interface speaks when config.json
// names no language. A C or POSIX messages locale keeps "zh", as gettext
// ignores LANGUAGE there.
QString desktop_language();

} // namespace zelmo::languages
