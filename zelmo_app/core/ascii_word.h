// SPDX-License-Identifier: MIT
#pragma once

#include <QChar>
#include <QStringView>

namespace zelmo {

// Whether `c` is an ASCII letter or digit, or one of `extra`. Texts that become
// parts of file names, variable names or protocol words are checked with these,
// never with QChar's Unicode classes.
inline bool is_ascii_word_char(QChar c, QStringView extra = {})
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || extra.contains(c);
}

// Whether `text` is 1 to `max_size` characters, each one is_ascii_word_char.
inline bool is_ascii_word(QStringView text, qsizetype max_size, QStringView extra = {})
{
    if (text.isEmpty() || text.size() > max_size)
        return false;
    for (const QChar c : text) {
        if (!is_ascii_word_char(c, extra))
            return false;
    }
    return true;
}

} // namespace zelmo
