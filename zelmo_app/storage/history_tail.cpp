// SPDX-License-Identifier: MIT
#include "zelmo_app/storage/history_tail.h"

#include <QFile>

#include "zelmo_app/core/history_summary.h"
#include "zelmo_app/storage/csv_format.h"
#include "zelmo_app/storage/file_io.h"
#include "zelmo_app/storage/storage_csv.h"

#include <algorithm>
#include <optional>

namespace zelmo::history_tail {

namespace {

// A header line longer than this is no history header.
constexpr qint64 MAX_HEADER_BYTES = 64 * 1024;
// A day's rows fit many times over; each further reading takes four times more.
constexpr qint64 FIRST_READ_BYTES = 16 * 1024;

} // namespace

DailyStats day_sums(const QString &path, const QDate &day)
{
    const DailyStats none(day.toString(Qt::ISODate), 0, 0);
    QFile file(path);
    if (!open_regular_file(file, QIODevice::ReadOnly))
        return none;
    const QByteArray header_line = file.readLine(MAX_HEADER_BYTES);
    if (!header_line.endsWith('\n'))
        return none;
    const std::optional<QString> header_text = decode_utf8(header_line);
    if (!header_text)
        return none;
    csv_format::RowReader header_reader(*header_text);
    if (!header_reader.next())
        return none;
    const QList<qsizetype> places = storage_csv::column_places(header_reader.cells());

    const qint64 rows_start = header_line.size();
    const qint64 size = file.size();
    qint64 wanted = FIRST_READ_BYTES;
    while (true) {
        qint64 from = std::max(rows_start, size - wanted);
        if (!file.seek(from))
            return none;
        QByteArray bytes = file.read(size - from);
        if (file.error() != QFileDevice::NoError)
            return none;
        if (from > rows_start) {
            // A cut inside a quoted cell cannot be told from a row start: a tail
            // with quotes is read from the top instead. zelmo writes none.
            const qsizetype line_start = bytes.indexOf('\n');
            if (line_start < 0 || bytes.contains('"')) {
                wanted = size;
                continue;
            }
            bytes.remove(0, line_start + 1);
        }
        const std::optional<QString> text = decode_utf8(bytes);
        if (!text)
            return none;

        DailyStats sums = none;
        std::optional<QDate> earliest;
        csv_format::RowReader rows(*text);
        storage_csv::RecordReader reader(rows, places, storage_csv::RecordReader::Unreadable::quiet);
        while (const std::optional<SessionRecord> record = reader.next()) {
            const std::optional<QDate> date = _parse_date(record->date());
            if (!date)
                continue;
            earliest = earliest ? std::min(*earliest, *date) : *date;
            if (*date == day)
                sums = sums.with_record(*record);
        }
        if (from == rows_start || (earliest && *earliest < day))
            return sums;
        wanted *= 4;
    }
}

} // namespace zelmo::history_tail
