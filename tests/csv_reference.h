// SPDX-License-Identifier: MIT
#pragma once

// A second reading of history.csv, written the most obvious way, for the tests and
// the fuzzer to hold the program's reader against: every cell built character by
// character, every row through SessionRecord::from_csv_row, then a stable sort on
// the start times' code points.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "zelmo_app/core/history_records.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace csv_reference {

inline bool ends_cell(QChar c)
{
    return c == u',' || c == u'\r' || c == u'\n';
}

// The rows of a text: CR, LF and CR LF end a row outside quotes; a blank line is a
// row without cells; "" in quotes is one quote, text after a closing quote belongs to
// the cell, an unclosed quote runs to the end.
inline QList<QStringList> rows(const QString &text)
{
    QList<QStringList> out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto skip_break = [&] { i += text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n' ? 2 : 1; };
    while (i < n) {
        QStringList row;
        if (text[i] == u'\r' || text[i] == u'\n') {
            skip_break();
            out.append(row);
            continue;
        }
        for (;;) {
            QString cell;
            if (i < n && text[i] == u'"') {
                for (++i; i < n; ++i) {
                    if (text[i] != u'"') {
                        cell += text[i];
                    } else if (i + 1 < n && text[i + 1] == u'"') {
                        cell += u'"';
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                }
            }
            while (i < n && !ends_cell(text[i]))
                cell += text[i++];
            row.append(cell);
            if (i < n && text[i] == u',') {
                ++i;
                continue;
            }
            if (i < n)
                skip_break();
            break;
        }
        out.append(row);
    }
    return out;
}

// The records read_all should return for `bytes`, or nothing when they are not
// UTF-8; `skipped` counts the rows that should each log a warning.
inline std::optional<QList<zelmo::SessionRecord>> records(const QByteArray &bytes, int *skipped = nullptr)
{
    // A byte-order mark stays a character, and becomes part of the first column name.
    const QString text =
        (bytes.startsWith("\xef\xbb\xbf") ? QString(QChar(0xFEFF)) : QString()) + QString::fromUtf8(bytes);
    // Bytes that are not UTF-8 do not come back as they were.
    if (text.toUtf8() != bytes)
        return std::nullopt;
    const QList<QStringList> all = rows(text);
    QList<zelmo::SessionRecord> out;
    int bad = 0;
    for (qsizetype r = 1; r < all.size(); ++r) {
        if (all[r].isEmpty())
            continue;
        // Later columns of the same name override earlier ones, also when missing.
        zelmo::CsvRow row;
        for (qsizetype c = 0; c < all[0].size(); ++c) {
            if (c < all[r].size())
                row.insert(all[0][c], all[r][c]);
            else
                row.remove(all[0][c]);
        }
        try {
            const zelmo::SessionRecord record = zelmo::SessionRecord::from_csv_row(row);
            if (!record.date().isEmpty() && !record.start_time().isEmpty() && !record.end_time().isEmpty())
                out.append(record);
        } catch (const std::invalid_argument &) {
            ++bad;
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const zelmo::SessionRecord &a, const zelmo::SessionRecord &b) {
        return a.start_time().toUcs4() > b.start_time().toUcs4();
    });
    if (skipped)
        *skipped = bad;
    return out;
}

} // namespace csv_reference
