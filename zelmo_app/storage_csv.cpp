#include "zelmo_app/storage_csv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStringDecoder>

#include "zelmo_app/paths.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zelmo {

namespace {

Q_LOGGING_CATEGORY(lc, "zelmo_app.storage_csv")

constexpr char16_t QUOTE = u'"';
constexpr char16_t COMMA = u',';
constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';

bool ends_cell(char16_t c)
{
    return c == COMMA || c == CR || c == LF;
}

const char16_t *find_quote(const char16_t *p, const char16_t *end)
{
    const qsizetype at = QStringView(p, end).indexOf(QUOTE);
    return at < 0 ? end : p + at;
}

// The cells of the row being read. Most are views into the text; a cell whose quotes
// had to be undone lives in a scratch buffer kept for the row.
class RowCells
{
public:
    void clear()
    {
        _cells.clear();
        _scratch.clear();
    }
    void add_view(const char16_t *begin, const char16_t *end)
    {
        _cells.push_back({begin, end - begin, false});
    }
    std::u16string &begin_scratch_cell()
    {
        _cells.push_back({nullptr, 0, true, qsizetype(_scratch.size())});
        return _scratch;
    }
    void end_scratch_cell()
    {
        Cell &cell = _cells.back();
        cell.size = qsizetype(_scratch.size()) - cell.offset;
    }
    qsizetype size() const { return qsizetype(_cells.size()); }
    QStringView at(qsizetype i) const
    {
        const Cell &cell = _cells[size_t(i)];
        return cell.in_scratch ? QStringView(_scratch.data() + cell.offset, cell.size)
                               : QStringView(cell.begin, cell.size);
    }

private:
    struct Cell
    {
        const char16_t *begin;
        qsizetype size;
        bool in_scratch;
        qsizetype offset = 0;
    };
    std::vector<Cell> _cells;
    std::u16string _scratch;
};

// Reads a quoted cell whose opening quote is just behind `p`; returns the position of
// the character that ends the cell (a comma, a line break or the end).
const char16_t *read_quoted_cell(const char16_t *p, const char16_t *end, RowCells &cells)
{
    const char16_t *const begin = p;
    const char16_t *quote = find_quote(p, end);
    if (quote == end) {
        // An unclosed quote runs to the end of the file.
        cells.add_view(begin, end);
        return end;
    }
    if (quote + 1 == end || ends_cell(quote[1])) {
        cells.add_view(begin, quote);
        return quote + 1;
    }
    // Doubled quotes, or text after the closing quote: build the cell.
    std::u16string &out = cells.begin_scratch_cell();
    out.append(begin, quote);
    p = quote + 1;
    while (p != end) {
        if (*p == QUOTE) {
            out.push_back(QUOTE);
            quote = find_quote(p + 1, end);
            out.append(p + 1, quote);
            p = quote == end ? end : quote + 1;
            continue;
        }
        // After the closing quote the rest of the cell is taken as it stands,
        // quotes included.
        while (p != end && !ends_cell(*p))
            out.push_back(*p++);
        break;
    }
    cells.end_scratch_cell();
    return p;
}

const char16_t *skip_line_break(const char16_t *p, const char16_t *end)
{
    if (*p == CR && p + 1 != end && p[1] == LF)
        return p + 2;
    return p + 1;
}

// Splits `text` into rows and cells and calls on_row(const RowCells &) for each row in
// file order; a blank line is a row without cells. CR, LF and CR LF end a row unless
// they are inside quotes.
template <typename OnRow>
void for_each_row(QStringView text, OnRow &&on_row)
{
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    RowCells cells;
    while (p != end) {
        cells.clear();
        if (*p == CR || *p == LF) {
            p = skip_line_break(p, end);
            on_row(cells);
            continue;
        }
        for (;;) {
            if (p != end && *p == QUOTE) {
                p = read_quoted_cell(p + 1, end, cells);
            } else {
                const char16_t *const begin = p;
                while (p != end && !ends_cell(*p))
                    ++p;
                cells.add_view(begin, p);
            }
            if (p == end)
                break;
            if (*p == COMMA) {
                ++p;
                continue;
            }
            p = skip_line_break(p, end);
            break;
        }
        on_row(cells);
    }
}

// Where each field's column sits in the header; -1 when the header lacks it. A name
// given twice counts at its last place, as a later column overrides an earlier one.
struct ColumnPlaces
{
    qsizetype date = -1;
    qsizetype focus = -1;
    qsizetype short_break = -1;
    qsizetype long_break = -1;
    qsizetype start = -1;
    qsizetype end = -1;

    explicit ColumnPlaces(const RowCells &header)
    {
        qsizetype *const places[] = {&date, &focus, &short_break, &long_break, &start, &end};
        for (qsizetype i = 0; i < header.size(); ++i) {
            for (int field = 0; field < 6; ++field) {
                if (header.at(i) == CSV_HEADER[field])
                    *places[field] = i;
            }
        }
    }
};

// The cell at `place`, or nothing when the header lacks the column or the row is short.
std::optional<QStringView> cell_at(const RowCells &row, qsizetype place)
{
    if (place < 0 || place >= row.size())
        return std::nullopt;
    return row.at(place);
}

bool minutes_at(const RowCells &row, qsizetype place, std::optional<int> &value)
{
    const std::optional<QStringView> cell = cell_at(row, place);
    if (!cell) {
        value.reset();
        return true;
    }
    return SessionRecord::_minutes_from_cell(*cell, value);
}

QStringView trimmed_at(const RowCells &row, qsizetype place)
{
    const std::optional<QStringView> cell = cell_at(row, place);
    return cell ? cell->trimmed() : QStringView();
}

// Start times in the usual "YYYY-MM-DD HH:MM:SS" form pack into a number with the same
// order as their text, so most comparisons while sorting are integer ones.
std::optional<quint64> packed_time(QStringView text)
{
    static constexpr char PATTERN[] = "0000-00-00 00:00:00";
    if (text.size() != qsizetype(sizeof(PATTERN) - 1))
        return std::nullopt;
    quint64 key = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.utf16()[i];
        if (PATTERN[i] == '0') {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            key = key * 10 + (c - u'0');
        } else if (c != char16_t(PATTERN[i])) {
            return std::nullopt;
        }
    }
    return key;
}

// Newest start first; records with equal start times keep their file order.
void sort_newest_first(QList<SessionRecord> &records)
{
    struct Key
    {
        quint64 packed;
        bool is_packed;
        qsizetype index;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(records.size()));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const std::optional<quint64> packed = packed_time(records.at(i).start_time());
        keys.push_back({packed.value_or(0), packed.has_value(), i});
    }
    const auto newer = [&records](const Key &a, const Key &b) {
        if (a.is_packed && b.is_packed)
            return a.packed > b.packed;
        return storage_csv::compare_text(records.at(a.index).start_time(),
                                         records.at(b.index).start_time())
               > 0;
    };
    // Rows are appended as phases finish, so a file is usually in ascending order:
    // then the result is that order reversed, runs of equal start times kept as they are.
    const auto older = [&newer](const Key &a, const Key &b) { return newer(b, a); };
    if (std::is_sorted(keys.begin(), keys.end(), older)) {
        std::vector<Key> reversed;
        reversed.reserve(keys.size());
        auto run_end = keys.end();
        while (run_end != keys.begin()) {
            auto run_begin = run_end - 1;
            while (run_begin != keys.begin() && !older(*(run_begin - 1), *run_begin))
                --run_begin;
            reversed.insert(reversed.end(), run_begin, run_end);
            run_end = run_begin;
        }
        keys.swap(reversed);
    } else {
        std::stable_sort(keys.begin(), keys.end(), newer);
    }
    QList<SessionRecord> sorted;
    sorted.reserve(records.size());
    for (const Key &key : keys)
        sorted.append(std::move(records[key.index]));
    records.swap(sorted);
}

QByteArray header_row()
{
    return storage_csv::format_row(CSV_HEADER);
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

namespace storage_csv {

QByteArray format_row(const QStringList &cells)
{
    QString line;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += COMMA;
        const QString &cell = cells.at(i);
        const bool needs_quotes = std::any_of(cell.cbegin(), cell.cend(), [](QChar c) {
            return c == QUOTE || ends_cell(c.unicode());
        });
        if (needs_quotes) {
            line += QUOTE;
            line += QString(cell).replace(QStringLiteral("\""), QStringLiteral("\"\""));
            line += QUOTE;
        } else {
            line += cell;
        }
    }
    line += QStringLiteral("\r\n");
    return line.toUtf8();
}

QList<QStringList> parse_rows(QStringView text)
{
    QList<QStringList> rows;
    for_each_row(text, [&rows](const RowCells &cells) {
        QStringList row;
        row.reserve(cells.size());
        for (qsizetype i = 0; i < cells.size(); ++i)
            row.append(cells.at(i).toString());
        rows.append(row);
    });
    return rows;
}

std::optional<QList<SessionRecord>> parse_records(QByteArrayView bytes)
{
    // A byte-order mark is kept as a character: it becomes part of the first column name.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom
                                                       | QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;

    QList<SessionRecord> records;
    std::optional<ColumnPlaces> places;
    // Consecutive rows mostly share their date, so they share its string too.
    QString last_date;
    for_each_row(text, [&](const RowCells &row) {
        if (!places) {
            places.emplace(row);
            return;
        }
        if (row.size() == 0)
            return;
        // The same steps as SessionRecord::from_csv_row, on the row's places directly.
        std::optional<int> focus;
        std::optional<int> short_break;
        std::optional<int> long_break;
        if (!minutes_at(row, places->focus, focus)
            || !minutes_at(row, places->short_break, short_break)
            || !minutes_at(row, places->long_break, long_break)) {
            qCWarning(lc, "skipping unparsable CSV row");
            return;
        }
        const QStringView date = trimmed_at(row, places->date);
        const QStringView start = trimmed_at(row, places->start);
        const QStringView end = trimmed_at(row, places->end);
        if (date.isEmpty() || start.isEmpty() || end.isEmpty())
            return;
        if (date != last_date)
            last_date = date.toString();
        records.append(SessionRecord(last_date, focus, short_break, long_break,
                                     start.toString(), end.toString()));
    });
    sort_newest_first(records);
    return records;
}

int compare_text(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    const char16_t *const pa = a.utf16();
    const char16_t *const pb = b.utf16();
    const auto [ma, mb] = std::mismatch(pa, pa + common, pb);
    if (ma == pa + common)
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    // UTF-16 units sort surrogates below U+E000..U+FFFF; code points sort them above.
    const auto rank = [](char16_t unit) -> int {
        if (unit >= 0xE000)
            return unit - 0x800;
        if (unit >= 0xD800)
            return unit + 0x2000;
        return unit;
    };
    return rank(*ma) < rank(*mb) ? -1 : 1;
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
    if (source.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = source.readAll();
        const bool read_ok = source.error() == QFileDevice::NoError;
        source.close();
        if (read_ok) {
            QSaveFile target(_path);
            copied = target.open(QIODevice::WriteOnly) && target.write(bytes) == bytes.size()
                     && target.commit();
        }
    }
    if (!copied) {
        qCWarning(lc, "failed to migrate legacy history from %s to %s",
                  qUtf8Printable(native(legacy)), qUtf8Printable(native(_path)));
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
    QSaveFile file(_path);
    const QByteArray header = header_row();
    if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size() || !file.commit())
        throw FileError("failed to create the history file", _path);
}

void CsvStorage::append(const SessionRecord &record) const
{
    ensure_ready();
    const CsvRow row = record.to_csv_row();
    QStringList cells;
    cells.reserve(CSV_HEADER.size());
    for (const QString &name : CSV_HEADER)
        cells.append(row.value(name));

    QFile file(_path);
    // Unbuffered, so the row goes out in the one write call below; appending, so it
    // lands at the end whatever was read before.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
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
    bytes += storage_csv::format_row(cells);
    const qint64 written = file.write(bytes);
    file.close();
    if (written != bytes.size() || file.error() != QFileDevice::NoError)
        throw FileError("failed to write a history row", _path);
}

QList<SessionRecord> CsvStorage::read_all() const
{
    if (!QFileInfo::exists(_path))
        return {};
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError("failed to open the history file", _path);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError("failed to read the history file", _path);
    file.close();
    std::optional<QList<SessionRecord>> records = storage_csv::parse_records(bytes);
    if (!records)
        throw FileError("the history file is not valid UTF-8", _path);
    return std::move(*records);
}

QList<DailyStats> CsvStorage::aggregate_daily(const std::optional<QList<SessionRecord>> &records) const
{
    const QList<SessionRecord> all = records ? *records : read_all();

    struct Day
    {
        QString date;
        int focus_count = 0;
        qint64 focus_minutes = 0;
    };
    std::vector<Day> days;
    QHash<QString, size_t> index_of;
    // Records mostly come grouped by date, so the last day found is checked first.
    size_t last = 0;
    for (const SessionRecord &record : all) {
        if (days.empty() || days[last].date != record.date()) {
            const auto it = index_of.constFind(record.date());
            if (it == index_of.constEnd()) {
                last = days.size();
                index_of.insert(record.date(), last);
                days.push_back({record.date()});
            } else {
                last = *it;
            }
        }
        if (record.focus_minutes()) {
            days[last].focus_count += 1;
            days[last].focus_minutes += *record.focus_minutes();
        }
    }
    std::sort(days.begin(), days.end(), [](const Day &a, const Day &b) {
        return storage_csv::compare_text(a.date, b.date) > 0;
    });
    QList<DailyStats> result;
    result.reserve(qsizetype(days.size()));
    for (const Day &day : days)
        result.append(DailyStats(day.date, day.focus_count, day.focus_minutes));
    return result;
}

} // namespace zelmo
