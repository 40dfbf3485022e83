#include "zelmo_app/storage_csv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QtAlgorithms>

#include "zelmo_app/logging.h"
#include "zelmo_app/paths.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace zelmo {

namespace {

constexpr char16_t QUOTE = u'"';
constexpr char16_t COMMA = u',';
constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';

bool ends_cell(char16_t c)
{
    // Every character that ends a cell sorts at or below the comma.
    return c <= COMMA && (c == COMMA || c == CR || c == LF);
}

// The first comma, CR or LF in [p, end), or end. Eight characters at a time where
// the processor allows, since cells are scanned for every row of the file.
const char16_t *find_cell_end(const char16_t *p, const char16_t *const end)
{
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i comma = _mm_set1_epi16(short(COMMA));
    const __m128i cr = _mm_set1_epi16(short(CR));
    const __m128i lf = _mm_set1_epi16(short(LF));
    for (; end - p >= 8; p += 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i found = _mm_or_si128(_mm_cmpeq_epi16(chars, comma),
                                           _mm_or_si128(_mm_cmpeq_epi16(chars, cr),
                                                        _mm_cmpeq_epi16(chars, lf)));
        const uint mask = uint(_mm_movemask_epi8(found));
        if (mask != 0)
            return p + qCountTrailingZeroBits(mask) / 2;
    }
#endif
    while (p != end && !ends_cell(*p))
        ++p;
    return p;
}

// QStringView::trimmed, without its call for the usual cell that has nothing to trim.
Q_ALWAYS_INLINE QStringView trimmed(QStringView cell)
{
    if (cell.isEmpty())
        return cell;
    const char16_t first = cell.front().unicode();
    const char16_t last = cell.back().unicode();
    if (first > u' ' && first < 0x7f && last > u' ' && last < 0x7f)
        return cell;
    return cell.trimmed();
}

const char16_t *find_quote(const char16_t *p, const char16_t *end)
{
    const qsizetype at = QStringView(p, end).indexOf(QUOTE);
    return at < 0 ? end : p + at;
}

// The cells of the row being read. Most are views into the text; a cell whose quotes
// had to be undone lives in a scratch buffer kept for the row, and is pointed at by
// finish() once the row is complete (the buffer may move while the row grows).
class RowCells
{
public:
    void clear()
    {
        _count = 0;
        if (!_built.empty()) {
            _built.clear();
            _scratch.clear();
        }
    }
    void add_view(const char16_t *begin, const char16_t *end)
    {
        next() = QStringView(begin, end);
    }
    std::u16string &begin_scratch_cell()
    {
        _built.push_back({_count, _scratch.size(), 0});
        next() = QStringView();
        return _scratch;
    }
    void end_scratch_cell()
    {
        Built &cell = _built.back();
        cell.size = _scratch.size() - cell.offset;
    }
    void finish()
    {
        for (const Built &cell : _built)
            _cells[cell.index] = QStringView(_scratch.data() + cell.offset, qsizetype(cell.size));
    }
    qsizetype size() const { return qsizetype(_count); }
    QStringView at(qsizetype i) const { return _cells[size_t(i)]; }

private:
    struct Built
    {
        size_t index;
        size_t offset;
        size_t size;
    };
    // Cells are overwritten in place, row after row, rather than built and copied.
    QStringView &next()
    {
        if (_count == _cells.size())
            _cells.emplace_back();
        return _cells[_count++];
    }
    std::vector<QStringView> _cells;
    size_t _count = 0;
    std::vector<Built> _built;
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

#if defined(__SSE2__) || defined(_M_X64)
// Bit i set for each of the 16 characters at p that equals one of the three (the
// third may repeat the second).
Q_ALWAYS_INLINE quint64 match16(const char16_t *p, __m128i a, __m128i b, __m128i c)
{
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
    const auto any = [&](__m128i chars) {
        return _mm_or_si128(_mm_cmpeq_epi16(chars, a),
                            _mm_or_si128(_mm_cmpeq_epi16(chars, b), _mm_cmpeq_epi16(chars, c)));
    };
    return quint64(uint(_mm_movemask_epi8(_mm_packs_epi16(any(lo), any(hi)))));
}
#endif

// The usual row, read in one go: no quotes, and its line break within the next 64
// characters. Its cells go into `cells` and the position after its line break is
// returned; null, with `cells` untouched, for any other row.
const char16_t *read_plain_row(const char16_t *p, const char16_t *end, RowCells &cells)
{
#if defined(__SSE2__) || defined(_M_X64)
    // 64 characters to look at, and one more after a line break at the last of them.
    if (end - p <= 64)
        return nullptr;
    const __m128i comma = _mm_set1_epi16(short(COMMA));
    const __m128i quote = _mm_set1_epi16(short(QUOTE));
    const __m128i cr = _mm_set1_epi16(short(CR));
    const __m128i lf = _mm_set1_epi16(short(LF));
    quint64 commas = 0;
    quint64 breaks = 0;
    quint64 quotes = 0;
    for (int block = 0; block < 4 && breaks == 0; ++block) {
        const char16_t *const at = p + 16 * block;
        commas |= match16(at, comma, comma, comma) << (16 * block);
        quotes |= match16(at, quote, quote, quote) << (16 * block);
        breaks |= match16(at, cr, lf, lf) << (16 * block);
    }
    if (breaks == 0)
        return nullptr;
    const uint line_end = qCountTrailingZeroBits(breaks);
    const quint64 before = (quint64(1) << line_end) - 1;
    // A blank line has no cells; quotes need the full reading.
    if (line_end == 0 || (quotes & before) != 0)
        return nullptr;
    const char16_t *begin = p;
    for (quint64 rest = commas & before; rest != 0; rest &= rest - 1) {
        const char16_t *const cell_end = p + qCountTrailingZeroBits(rest);
        cells.add_view(begin, cell_end);
        begin = cell_end + 1;
    }
    cells.add_view(begin, p + line_end);
    // line_end < 64 < end - p, so the character after the break is there to look at.
    const char16_t *next = p + line_end + 1;
    if (p[line_end] == CR && *next == LF)
        ++next;
    return next;
#else
    Q_UNUSED(p);
    Q_UNUSED(end);
    Q_UNUSED(cells);
    return nullptr;
#endif
}

// Splits [p, end) into rows and cells and calls on_row(const RowCells &) for each row
// in file order; a blank line is a row without cells. CR, LF and CR LF end a row
// unless they are inside quotes. When `last` is false the text is one piece of a
// longer one: a row that runs into the piece's end, or whose line break is its last
// character, may go on in the next piece, so it is left unread and its start returned.
template <typename OnRow>
const char16_t *read_rows(const char16_t *p, const char16_t *const end, bool last,
                          RowCells &cells, OnRow &&on_row)
{
    while (p != end) {
        const char16_t *const row_begin = p;
        cells.clear();
        if (const char16_t *const next = read_plain_row(p, end, cells)) {
            p = next;
            on_row(cells);
            continue;
        }
        if (*p == CR || *p == LF) {
            if (!last && p + 1 == end)
                return row_begin;
            p = skip_line_break(p, end);
            on_row(cells);
            continue;
        }
        for (;;) {
            if (p != end && *p == QUOTE) {
                p = read_quoted_cell(p + 1, end, cells);
            } else {
                const char16_t *const begin = p;
                p = find_cell_end(p, end);
                cells.add_view(begin, p);
            }
            if (p == end) {
                if (!last)
                    return row_begin;
                break;
            }
            if (*p == COMMA) {
                ++p;
                continue;
            }
            if (!last && p + 1 == end)
                return row_begin;
            p = skip_line_break(p, end);
            break;
        }
        cells.finish();
        on_row(cells);
    }
    return end;
}

qsizetype count_line_feeds(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    qsizetype count = 0;
#if defined(__SSE2__) || defined(_M_X64)
    // Each lane counts its line feeds down from zero, at most 255 blocks at a time.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        __m128i lanes = zero;
        for (int block = 0; block < 255 && end - p >= 16; ++block, p += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(chunk, lf));
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
#endif
    return count + std::count(p, end, '\n');
}

bool is_utf8_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Decodes `bytes` piece by piece into one reused buffer and hands every row to on_row,
// so the text is scanned while it is still in the cache. Returns false, having stopped,
// when the bytes are not valid UTF-8.
template <typename OnRow>
bool for_each_row_of_utf8(QByteArrayView bytes, qsizetype piece, OnRow &&on_row)
{
    // A byte-order mark is kept as a character: it becomes part of the first column
    // name. Pieces end where a character begins, so each decodes on its own (a cut
    // that more than three continuation bytes keep from that fails, as it should).
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom
                                                       | QStringConverter::Flag::Stateless);
    piece = std::max<qsizetype>(piece, 1);
    std::vector<char16_t> text;
    qsizetype kept = 0;
    qsizetype at = 0;
    RowCells cells;
    for (;;) {
        qsizetype cut = std::min(bytes.size(), at + piece);
        for (int step = 0; step < 3 && cut < bytes.size() && is_utf8_continuation(bytes[cut]); ++step)
            ++cut;
        text.resize(size_t(kept + (cut - at)));
        QChar *const buffer = reinterpret_cast<QChar *>(text.data());
        const char16_t *const text_end = reinterpret_cast<const char16_t *>(
            decoder.appendToBuffer(buffer + kept, bytes.sliced(at, cut - at)));
        if (decoder.hasError())
            return false;
        at = cut;
        const bool last = at == bytes.size();
        const char16_t *const rest = read_rows(text.data(), text_end, last, cells, on_row);
        if (last)
            return true;
        kept = text_end - rest;
        std::copy(rest, text_end, text.data());
        // A row longer than a piece (a stray quote can make the rest of the file one
        // cell) is read again with each new piece: grow the pieces with it.
        if (kept > piece / 2)
            piece *= 2;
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
Q_ALWAYS_INLINE std::optional<QStringView> cell_at(const RowCells &row, qsizetype place)
{
    if (place < 0 || place >= row.size())
        return std::nullopt;
    return row.at(place);
}

Q_ALWAYS_INLINE bool minutes_at(const RowCells &row, qsizetype place, std::optional<int> &value)
{
    const std::optional<QStringView> cell = cell_at(row, place);
    if (!cell || cell->isEmpty()) {
        value.reset();
        return true;
    }
    // A few plain digits, as the program writes them, need no trimming and cannot overflow.
    if (cell->size() <= 9) {
        unsigned minutes = 0;
        bool digits = true;
        for (const QChar c : *cell) {
            const unsigned digit = unsigned(c.unicode()) - u'0';
            digits &= digit <= 9;
            minutes = minutes * 10 + digit;
        }
        if (digits) {
            value = int(minutes);
            return true;
        }
    }
    return SessionRecord::_minutes_from_cell(*cell, value);
}

Q_ALWAYS_INLINE QStringView trimmed_at(const RowCells &row, qsizetype place)
{
    const std::optional<QStringView> cell = cell_at(row, place);
    return cell ? trimmed(*cell) : QStringView();
}

// Start times in the usual "YYYY-MM-DD HH:MM:SS" form pack into a number with the same
// order as their text, so most comparisons while sorting are integer ones.
std::optional<quint64> packed_time(QStringView text)
{
    if (text.size() != 19)
        return std::nullopt;
    const char16_t *const c = text.utf16();
    if (c[4] != u'-' || c[7] != u'-' || c[10] != u' ' || c[13] != u':' || c[16] != u':')
        return std::nullopt;
    const auto digit = [c](int at) { return unsigned(c[at]) - u'0'; };
    const unsigned d[] = {digit(0),  digit(1),  digit(2),  digit(3),  digit(5),
                          digit(6),  digit(8),  digit(9),  digit(11), digit(12),
                          digit(14), digit(15), digit(17), digit(18)};
    bool digits = true;
    for (const unsigned x : d)
        digits &= x <= 9;
    // Independent parts, so the multiplications need not wait on each other.
    const quint64 date = (d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3]) * 10000
                         + (d[4] * 10 + d[5]) * 100 + (d[6] * 10 + d[7]);
    const quint64 time = (d[8] * 10 + d[9]) * 10000 + (d[10] * 10 + d[11]) * 100 + (d[12] * 10 + d[13]);
    const quint64 key = date * 1000000 + time;
    return digits ? std::optional<quint64>(key) : std::nullopt;
}

// Newest start first; records with equal start times keep their file order.
// `ascending` tells that the file had its records in ascending order of start time,
// with `ties` the runs [begin, end) of equal start times among them, in file order.
void sort_newest_first(QList<SessionRecord> &records, bool ascending,
                       const std::vector<std::pair<qsizetype, qsizetype>> &ties)
{
    // The records come in reversed file order. A file is usually in ascending order of
    // start time, as rows are appended when phases finish: then only runs of equal
    // start times need putting back in file order.
    const qsizetype n = records.size();
    if (ascending) {
        for (const auto &[begin, end] : ties)
            std::reverse(records.begin() + (n - end), records.begin() + (n - begin));
        return;
    }
    std::reverse(records.begin(), records.end());
    // Otherwise a stable sort, on keys packed where the start times allow.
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
    std::stable_sort(keys.begin(), keys.end(), [&records](const Key &a, const Key &b) {
        if (a.is_packed && b.is_packed)
            return a.packed > b.packed;
        return storage_csv::compare_text(records.at(a.index).start_time(),
                                         records.at(b.index).start_time())
               > 0;
    });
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
    RowCells cells;
    read_rows(text.utf16(), text.utf16() + text.size(), true, cells, [&rows](const RowCells &cells) {
        QStringList row;
        row.reserve(cells.size());
        for (qsizetype i = 0; i < cells.size(); ++i)
            row.append(cells.at(i).toString());
        rows.append(row);
    });
    return rows;
}

std::optional<QList<SessionRecord>> parse_records(QByteArrayView bytes, qsizetype piece_size)
{
    // The file is usually in ascending order of start time, so the records are put in
    // from the back of a list, and come out newest first. Room for one per line, but
    // no more than rows of the program's own (56 bytes at the least) could fill: a
    // file of blank lines must not claim a hundred times its size.
    const qsizetype room = std::min(count_line_feeds(bytes) + 1, bytes.size() / 48 + 16);
    QList<SessionRecord> records(room);
    // Records go in at filled[next - 1]; [next, size) are done.
    SessionRecord *filled = records.data();
    qsizetype next = room;
    // The order of start times is followed while each row is at hand, not in a second
    // walk over the records.
    bool ascending = true;
    std::vector<std::pair<qsizetype, qsizetype>> ties;
    std::optional<ColumnPlaces> places;
    // Consecutive rows mostly share their date, so they share its string too.
    QString last_date;
    const bool utf8 = for_each_row_of_utf8(bytes, piece_size, [&](const RowCells &row) {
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
            qCWarning(lcStorageCsv, "skipping unparsable CSV row");
            return;
        }
        const QStringView date = trimmed_at(row, places->date);
        const QStringView start = trimmed_at(row, places->start);
        const QStringView end = trimmed_at(row, places->end);
        if (date.isEmpty() || start.isEmpty() || end.isEmpty())
            return;
        if (date.size() != last_date.size()
            || std::memcmp(date.data(), last_date.constData(), size_t(date.size()) * 2) != 0)
            last_date = date.toString();
        if (next == 0) {
            // Shorter rows than the program writes, or lines ended by CR alone.
            const qsizetype more = records.size();
            records.insert(0, more, SessionRecord());
            filled = records.data();
            next += more;
        }
        if (ascending && next < records.size()) {
            const int order = compare_text(filled[next].start_time(), start);
            const qsizetype i = records.size() - next;
            if (order > 0)
                ascending = false;
            else if (order == 0 && !ties.empty() && ties.back().second == i)
                ties.back().second = i + 1;
            else if (order == 0)
                ties.emplace_back(i - 1, i + 1);
        }
        // Built in place of the empty record there.
        SessionRecord *const record = filled + --next;
        record->~SessionRecord();
        try {
            new (record) SessionRecord(SessionRecord::_from_cells(last_date, focus, short_break,
                                                                  long_break, start, end));
        } catch (...) {
            new (record) SessionRecord();
            throw;
        }
    });
    if (!utf8)
        return std::nullopt;
    records.remove(0, next);
    // Many rows left out (blank, unparsable): give back the room they did not use.
    if (next > records.size())
        records.squeeze();
    sort_newest_first(records, ascending, ties);
    return records;
}

int compare_text(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    const char16_t *const pa = a.utf16();
    const char16_t *const pb = b.utf16();
    qsizetype i = 0;
    // Four units at a time past the common prefix (start times of a day share twelve).
    for (; i + 4 <= common; i += 4) {
        quint64 x;
        quint64 y;
        std::memcpy(&x, pa + i, sizeof x);
        std::memcpy(&y, pb + i, sizeof y);
        if (x != y)
            break;
    }
    for (; i < common; ++i) {
        if (pa[i] != pb[i]) {
            // UTF-16 units sort surrogates below U+E000..U+FFFF; code points sort them above.
            const auto rank = [](char16_t unit) -> int {
                if (unit >= 0xE000)
                    return unit - 0x800;
                if (unit >= 0xD800)
                    return unit + 0x2000;
                return unit;
            };
            return rank(pa[i]) < rank(pb[i]) ? -1 : 1;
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
    if (source.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = source.readAll();
        const bool read_ok = source.error() == QFileDevice::NoError;
        source.close();
        copied = read_ok && write_file_atomically(_path, bytes);
    }
    if (!copied) {
        qCWarning(lcStorageCsv, "failed to migrate legacy history from %s to %s",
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
    if (!write_file_atomically(_path, header_row()))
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
    // Records newest first bring their dates in descending order: while they do, a
    // new date cannot be among those seen, and the days need no index. The index is
    // built the first time a date comes out of order.
    bool descending = true;
    QHash<QString, size_t> index_of;
    // Records mostly come grouped by date, so the last day found is checked first.
    size_t last = 0;
    for (const SessionRecord &record : all) {
        // Records read from one file share their date strings: compare those first.
        const bool same_day = !days.empty()
                              && (days[last].date.constData() == record.date().constData()
                                  || days[last].date == record.date());
        if (!same_day) {
            if (descending
                && (days.empty() || storage_csv::compare_text(record.date(), days.back().date) < 0)) {
                last = days.size();
                days.push_back({record.date()});
            } else {
                if (descending) {
                    descending = false;
                    for (size_t i = 0; i < days.size(); ++i)
                        index_of.insert(days[i].date, i);
                }
                const auto it = index_of.constFind(record.date());
                if (it == index_of.constEnd()) {
                    last = days.size();
                    index_of.insert(record.date(), last);
                    days.push_back({record.date()});
                } else {
                    last = *it;
                }
            }
        }
        if (record.focus_minutes()) {
            days[last].focus_count += 1;
            days[last].focus_minutes += *record.focus_minutes();
        }
    }
    if (!descending) {
        std::sort(days.begin(), days.end(), [](const Day &a, const Day &b) {
            return storage_csv::compare_text(a.date, b.date) > 0;
        });
    }
    QList<DailyStats> result;
    result.reserve(qsizetype(days.size()));
    for (const Day &day : days)
        result.append(DailyStats(day.date, day.focus_count, day.focus_minutes));
    return result;
}

} // namespace zelmo
