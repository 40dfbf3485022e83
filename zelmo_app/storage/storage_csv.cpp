// SPDX-License-Identifier: MIT
#include "zelmo_app/storage/storage_csv.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "zelmo_app/core/logging.h"
#include "zelmo_app/platform/file_lock.h"
#include "zelmo_app/platform/new_file.h"
#include "zelmo_app/storage/csv_format.h"
#include "zelmo_app/storage/file_io.h"
#include "zelmo_app/storage/paths.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace zelmo {

namespace {

// Newest start first; equal start times keep their order in the file.
void sort_newest_first(QList<SessionRecord> &records)
{
    const auto starts_before = [](const SessionRecord &a, const SessionRecord &b) {
        return storage_csv::compare_text(a.start_time(), b.start_time()) < 0;
    };
    // The sort was most of the reading's time. A file in append order is oldest
    // first: reversed, with each run of equal start times put back in file order, it
    // is sorted, in one walk instead of a sort.
    if (std::is_sorted(records.begin(), records.end(), starts_before)) {
        std::reverse(records.begin(), records.end());
        for (auto run = records.begin(); run != records.end();) {
            const auto run_end = std::find_if(run, records.end(), [&run](const SessionRecord &r) {
                return r.start_time() != run->start_time();
            });
            std::reverse(run, run_end);
            run = run_end;
        }
        return;
    }
    std::stable_sort(records.begin(), records.end(),
                     [&starts_before](const SessionRecord &a, const SessionRecord &b) { return starts_before(b, a); });
}

} // namespace

namespace storage_csv {

QList<qsizetype> column_places(const std::vector<QStringView> &header)
{
    QList<qsizetype> places(CSV_HEADER.size(), -1);
    for (qsizetype i = 0; i < qsizetype(header.size()); ++i) {
        const qsizetype field = CSV_HEADER.indexOf(header[size_t(i)]);
        if (field >= 0)
            places[field] = i;
    }
    return places;
}

namespace {

// Whether `text` is `count` ASCII digits from `at` on; their value in `value`.
bool digits(QByteArrayView text, qsizetype at, qsizetype count, int &value)
{
    value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool is_row_date(QByteArrayView text)
{
    int year = 0;
    int month = 0;
    int day = 0;
    return text.size() == 10 && text[4] == '-' && text[7] == '-' && digits(text, 0, 4, year)
           && digits(text, 5, 2, month) && digits(text, 8, 2, day) && year >= FIRST_ROW_YEAR && year <= LAST_ROW_YEAR
           && QDate::isValid(year, month, day);
}

bool is_row_time(QByteArrayView text)
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    return text.size() == 19 && is_row_date(text.first(10)) && text[10] == ' ' && text[13] == ':' && text[16] == ':'
           && digits(text, 11, 2, hour) && digits(text, 14, 2, minute) && digits(text, 17, 2, second) && hour < 24
           && minute < 60 && second < 60;
}

bool is_row_minutes(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 10 || text[0] == '0')
        return false;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= MAX_ROW_MINUTES;
}

} // namespace

bool is_history_row(const std::array<QByteArrayView, 6> &cells)
{
    int set = 0;
    for (size_t column = 1; column <= 3; ++column) {
        if (cells[column].isEmpty())
            continue;
        if (!is_row_minutes(cells[column]))
            return false;
        ++set;
    }
    return set == 1 && is_row_date(cells[0]) && is_row_time(cells[4]) && is_row_time(cells[5]);
}

bool is_history_row(const QList<QStringView> &cells)
{
    if (cells.size() < 6)
        return false;
    std::array<QByteArray, 6> bytes;
    std::array<QByteArrayView, 6> views;
    for (size_t i = 0; i < views.size(); ++i) {
        const QStringView cell = cells[qsizetype(i)];
        // No cell of a history row is longer than a time: a long one is not
        // turned into bytes first.
        if (cell.size() > 19)
            return false;
        bytes[i] = cell.toUtf8();
        views[i] = bytes[i];
    }
    return is_history_row(views);
}

RecordReader::RecordReader(csv_format::RowReader &rows, QList<qsizetype> places, Unreadable unreadable, Skipped skipped)
    : _rows(rows)
    , _places(std::move(places))
    , _unreadable(unreadable)
    , _skipped(std::move(skipped))
    , _cells(CSV_HEADER.size())
{
}

void RecordReader::_skip() const
{
    if (!_skipped)
        return;
    const bool blank = std::all_of(_cells.cbegin(), _cells.cend(), [](QStringView cell) { return cell.isEmpty(); });
    if (!blank)
        _skipped(_cells);
}

std::optional<SessionRecord> RecordReader::next()
{
    while (_rows.next()) {
        const std::vector<QStringView> &row = _rows.cells();
        if (row.empty())
            continue;
        for (qsizetype field = 0; field < _places.size(); ++field)
            _cells[field] = cell_at(row, _places[field]);
        SessionRecord record;
        try {
            record = SessionRecord::from_cells(_cells);
        } catch (const std::invalid_argument &) {
            if (_unreadable == Unreadable::warn)
                qCWarning(lcStorageCsv, "skipping unparsable CSV row");
            _skip();
            continue;
        }
        if (record.date().isEmpty() || record.start_time().isEmpty() || record.end_time().isEmpty()
            || (_skipped && !is_history_row(_cells))) {
            _skip();
            continue;
        }
        return record;
    }
    return std::nullopt;
}

std::optional<QList<SessionRecord>> parse_records(QByteArrayView bytes, const Keep &keep)
{
    // A byte-order mark is kept as a character: it becomes part of the first column name.
    const std::optional<QString> text = decode_utf8(bytes);
    if (!text)
        return std::nullopt;

    QList<SessionRecord> records;
    csv_format::RowReader rows(*text);
    if (!rows.next())
        return records;
    RecordReader reader(rows, column_places(rows.cells()), RecordReader::Unreadable::warn);
    while (std::optional<SessionRecord> record = reader.next()) {
        if (!keep || keep(*record))
            records.append(std::move(*record));
    }
    sort_newest_first(records);
    return records;
}

int compare_text(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y) {
            // UTF-16 units sort surrogates below U+E000..U+FFFF; code points sort them above.
            const auto rank = [](char16_t unit) -> int {
                if (unit >= 0xE000)
                    return unit - 0x800;
                if (unit >= 0xD800)
                    return unit + 0x2000;
                return unit;
            };
            return rank(x) < rank(y) ? -1 : 1;
        }
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace storage_csv

CsvStorage::CsvStorage(std::optional<QString> csv_path)
    : _path(csv_path ? std::move(*csv_path) : paths::default_history_path())
{
}

void CsvStorage::_migrate_legacy_if_needed() const
{
    const QString legacy = paths::legacy_history_path();
    if (QFileInfo::exists(_path) || !QFileInfo::exists(legacy))
        return;
    const QString dir = QFileInfo(_path).absolutePath();
    if (!QDir().mkpath(dir))
        throw FileError("failed to create the history directory", dir);

    QFile source(legacy);
    bool copied = false;
    if (open_regular_file(source, QIODevice::ReadOnly)) {
        const QByteArray bytes = source.readAll();
        const bool read_ok = source.error() == QFileDevice::NoError;
        source.close();
        copied = read_ok && write_file_atomically(_path, bytes);
    }
    if (!copied) {
        qCWarning(lcStorageCsv, "failed to migrate legacy history from %s to %s", qUtf8Printable(shown_path(legacy)),
                  qUtf8Printable(shown_path(_path)));
    }
}

void CsvStorage::ensure_ready() const
{
    _migrate_legacy_if_needed();
    const QString dir = QFileInfo(_path).absolutePath();
    if (!QDir().mkpath(dir))
        throw FileError("failed to create the history directory", dir);
    if (QFileInfo::exists(_path))
        return;
    // Made only where nothing is, so that of two zelmos on one folder making it
    // at once one does and the other finds it, never replacing a row just written.
    const platform::NewFile made = platform::write_new_file(_path, csv_format::format_row(CSV_HEADER));
    if (made == platform::NewFile::failed)
        throw FileError("failed to create the history file", _path);
}

void CsvStorage::append(const SessionRecord &record) const
{
    ensure_ready();
    // Held over the look at the file's end and the write, as a merge holds it,
    // so that another zelmo on the folder never writes in between.
    const platform::FileLock lock(_path);
    if (!lock.locked())
        throw FileError("failed to open the history file", _path);
    QFile file(_path);
    // Unbuffered, so the row goes out in the one write call below; appending, so it
    // lands at the end whatever was read before.
    if (!open_regular_file(file, QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        throw FileError("failed to open the history file", _path);
    QByteArray bytes;
    // A last row without its line break (a hand edit, a write cut short) is ended
    // first, so the new row never runs on from it.
    const qint64 size = file.size();
    if (size > 0) {
        char last = '\n';
        if (!file.seek(size - 1) || !file.getChar(&last))
            throw FileError("failed to read the history file", _path);
        if (last == '\r')
            bytes = "\n";
        else if (last != '\n')
            bytes = "\r\n";
    }
    bytes += csv_format::format_row(record.cells());
    const qint64 written = file.write(bytes);
    if (written != bytes.size() || file.error() != QFileDevice::NoError) {
        // A row cut short (a full disk) would be read as a phase with a broken end
        // time once the next row ends it: the file goes back to what it was.
        file.resize(size);
        throw FileError("failed to write a history row", _path);
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw FileError("failed to write a history row", _path);
}

QList<SessionRecord> CsvStorage::read_all() const
{
    return read_all(storage_csv::Keep());
}

QList<SessionRecord> CsvStorage::read_all(const storage_csv::Keep &keep) const
{
    const QFileInfo info(_path);
    if (!info.exists())
        return {};
    // A fifo at the name would hold the opening up for good.
    QFile file(_path);
    if (!open_regular_file(file, QIODevice::ReadOnly))
        throw FileError("failed to open the history file", _path);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError("failed to read the history file", _path);
    file.close();
    std::optional<QList<SessionRecord>> records = storage_csv::parse_records(bytes, keep);
    if (!records)
        throw FileError("the history file is not valid UTF-8", _path);
    return std::move(*records);
}

QList<DailyStats> CsvStorage::aggregate_daily(const std::optional<QList<SessionRecord>> &records) const
{
    const QList<SessionRecord> all = records ? *records : read_all();
    QList<DailyStats> days;
    // Grouped by the exact date text: the place of each date's day in `days`.
    QHash<QString, qsizetype> index_of;
    for (const SessionRecord &record : all) {
        const auto found = index_of.constFind(record.date());
        const qsizetype at = found != index_of.constEnd() ? *found : days.size();
        if (at == days.size()) {
            index_of.insert(record.date(), at);
            days.append(DailyStats(record.date(), 0, 0));
        }
        days[at] = days[at].with_record(record);
    }
    std::sort(days.begin(), days.end(), [](const DailyStats &a, const DailyStats &b) {
        return storage_csv::compare_text(a.date(), b.date()) > 0;
    });
    return days;
}

} // namespace zelmo
