// SPDX-License-Identifier: MIT
#include "zelmo_app/storage/synced_history.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include "zelmo_app/core/logging.h"
#include "zelmo_app/storage/conflict_copies.h"
#include "zelmo_app/storage/csv_format.h"
#include "zelmo_app/storage/file_io.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <vector>

namespace zelmo {

namespace {

QString hashed(const QByteArray &id)
{
    return QString::fromLatin1(
        QCryptographicHash::hash("zelmo machine " + id, QCryptographicHash::Sha256).toHex().left(16));
}

std::optional<QByteArray> read_bytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

constexpr qsizetype START_COLUMN = 4;

// One row of the merged file: its start time, by which the file is sorted, and
// its line as written.
// its line as written. Both point into a source's bytes or into `Rows::built`.
struct Row
{
    std::string_view start;
    std::string_view line;
    int source = 0;
};

struct Rows
{
    std::vector<Row> rows;
    // The lines that are not found in a source as they are written; each one's
    // bytes stay where they are as the list grows.
    std::deque<QByteArray> built;

    void add_built(const QStringList &cells, int source)
    {
        built.push_back(csv_format::format_row(cells));
        built.push_back(cells.at(START_COLUMN).toUtf8());
        const QByteArray &line = built[built.size() - 2];
        const QByteArray &start = built.back();
        rows.push_back(Row{{start.constData(), size_t(start.size())}, {line.constData(), size_t(line.size())}, source});
    }
};

QStringView without_bom(QStringView text)
{
    return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
}

// How many of CSV_HEADER's columns a header names.
qsizetype columns_named(const QList<qsizetype> &places)
{
    return std::count_if(places.cbegin(), places.cend(), [](qsizetype place) { return place >= 0; });
}

// Adds the rows of `text` to `rows`, each mapped to the six columns by the
// header. Nothing a reader of History could lose is left out: a row that does
// not parse as a record stays, and a file without a header (its first row a
// phase, as an empty history.csv gets from an older version) is read by position.
void collect_parsed_rows(QStringView text, int source, Rows &rows)
{
    csv_format::RowReader reader(without_bom(text));
    if (!reader.next())
        return;
    QList<qsizetype> places = storage_csv::column_places(reader.cells());
    const bool headerless = columns_named(places) == 0;
    if (headerless) {
        for (qsizetype i = 0; i < places.size(); ++i)
            places[i] = i;
    }
    QStringList cells;
    bool first = headerless;
    while (first || reader.next()) {
        first = false;
        const std::vector<QStringView> &row = reader.cells();
        cells.clear();
        bool blank = true;
        for (const qsizetype place : std::as_const(places)) {
            const QStringView cell = storage_csv::cell_at(row, place);
            blank = blank && cell.isEmpty();
            cells.append(cell.toString());
        }
        if (!blank)
            rows.add_built(cells, source);
    }
}

// collect_parsed_rows() for a file as this program writes it, the common case,
// without decoding: under the header in its own order, with no quote in it and
// no CR but before an LF, each line is a row and its cells are its bytes
// between commas. False, with nothing added, for any other file.
bool collect_plain_rows(const QByteArray &bytes, int source, Rows &rows)
{
    static const QByteArray header = csv_format::format_row(CSV_HEADER);
    if (!bytes.startsWith(header) || bytes.contains('"'))
        return false;
    for (qsizetype cr = bytes.indexOf('\r'); cr >= 0; cr = bytes.indexOf('\r', cr + 1)) {
        if (cr + 1 >= bytes.size() || bytes[cr + 1] != '\n')
            return false;
    }
    const std::string_view all(bytes.constData(), size_t(bytes.size()));
    QStringList cells;
    for (size_t at = size_t(header.size()); at < all.size();) {
        size_t end = all.find('\n', at);
        end = end == std::string_view::npos ? all.size() : end + 1;
        const std::string_view line = all.substr(at, end - at);
        at = end;
        std::string_view text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.remove_suffix(1);
        size_t commas[5];
        int count = 0;
        for (size_t i = 0; i < text.size() && count <= 5; ++i) {
            if (text[i] == ',') {
                if (count < 5)
                    commas[count] = i;
                ++count;
            }
        }
        if (count == 5 && text.size() + 2 == line.size() && text.size() > 5) {
            rows.rows.push_back(Row{text.substr(commas[3] + 1, commas[4] - commas[3] - 1), line, source});
            continue;
        }
        // A short or long row, or one ended by LF alone: its six cells, written anew.
        cells.clear();
        bool blank = true;
        constexpr size_t npos = std::string_view::npos;
        size_t from = 0;
        for (int i = 0; i < 6; ++i) {
            std::string_view cell;
            if (from <= text.size()) {
                const size_t comma = text.find(',', from);
                cell = text.substr(from, comma == npos ? npos : comma - from);
                from = comma == npos ? text.size() + 1 : comma + 1;
            }
            blank = blank && cell.empty();
            cells.append(QString::fromUtf8(cell.data(), qsizetype(cell.size())));
        }
        if (!blank)
            rows.add_built(cells, source);
    }
    return true;
}

// Appends `bytes` to `path` as long as it still holds `expected_size` bytes:
// a file the sync tool replaced meanwhile is not written to.
bool append_exactly(const QString &path, qint64 expected_size, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    if (file.size() != expected_size)
        return false;
    if (file.write(bytes) != bytes.size() || file.error() != QFileDevice::NoError) {
        file.resize(expected_size);
        return false;
    }
    file.close();
    return file.error() == QFileDevice::NoError;
}

} // namespace

namespace synced_history {

QString machine_id()
{
    const QString given = qEnvironmentVariable(MACHINE_ID_VARIABLE);
    if (!given.isEmpty()) {
        // The name becomes a file name in a shared folder: nothing that could
        // lead out of the folder or pose as another file.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
        if (plain.match(given).hasMatch())
            return given;
        qCWarning(lcStorageCsv, "%s is not a name of letters, digits, - and _; using its hash", MACHINE_ID_VARIABLE);
        return hashed(given.toUtf8());
    }
    QByteArray id = QSysInfo::machineUniqueId();
    if (id.isEmpty())
        id = QSysInfo::machineHostName().toUtf8();
    return hashed(id);
}

std::optional<QByteArray> merged_bytes(const QList<Source> &sources)
{
    Rows collected;
    for (int i = 0; i < int(sources.size()); ++i) {
        const QByteArray &bytes = sources.at(i).bytes;
        const std::optional<QString> text = decode_utf8(bytes);
        if (!text)
            return std::nullopt;
        if (!collect_plain_rows(bytes, i, collected))
            collect_parsed_rows(*text, i, collected);
    }
    std::vector<Row> &rows = collected.rows;
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        // UTF-8 bytes sort as their code points, as History sorts start times.
        if (const int by_start = a.start.compare(b.start))
            return by_start < 0;
        if (const int by_line = a.line.compare(b.line))
            return by_line < 0;
        return a.source < b.source;
    });
    QByteArray out = csv_format::format_row(CSV_HEADER);
    out.reserve(out.size() + qsizetype(rows.size()) * (rows.empty() ? 0 : qsizetype(rows.front().line.size())));
    for (size_t run = 0; run < rows.size();) {
        // One run of equal rows, by source: summed over the journals, at most
        // over the other files.
        int in_journals = 0;
        int elsewhere = 0;
        size_t end = run;
        while (end < rows.size() && rows[end].line == rows[run].line) {
            size_t same_source = end;
            while (same_source < rows.size() && rows[same_source].line == rows[run].line
                   && rows[same_source].source == rows[end].source)
                ++same_source;
            const int count = int(same_source - end);
            if (sources.at(rows[end].source).journal)
                in_journals += count;
            else
                elsewhere = std::max(elsewhere, count);
            end = same_source;
        }
        for (int n = std::max(in_journals, elsewhere); n > 0; --n)
            out.append(rows[run].line.data(), qsizetype(rows[run].line.size()));
        run = end;
    }
    return out;
}

bool has_history_header(const QByteArray &bytes)
{
    const std::optional<QString> text = decode_utf8(bytes);
    if (!text)
        return false;
    csv_format::RowReader reader(without_bom(*text));
    if (!reader.next())
        return false;
    return columns_named(storage_csv::column_places(reader.cells())) == CSV_HEADER.size();
}

} // namespace synced_history

SyncedHistory::SyncedHistory(const CsvStorage &storage, const QString &machine)
    : _storage(storage)
{
    if (!storage.path().isEmpty() && !machine.isEmpty()) {
        _journal = QFileInfo(storage.path())
                       .dir()
                       .filePath(QLatin1String(synced_history::JOURNAL_DIR) + QLatin1Char('/') + machine
                                 + QStringLiteral(".csv"));
    }
}

void SyncedHistory::append(const SessionRecord &record)
{
    if (_journal.isEmpty())
        throw FileError("there is no usable data directory", _storage.path());
    const QString dir = QFileInfo(_journal).absolutePath();
    // A link synced in by a peer would carry this machine's rows out of the folder.
    if (QFileInfo(dir).isSymLink())
        throw FileError("the history journal folder is a link", dir);
    if (!QDir().mkpath(dir))
        throw FileError("failed to create the history journal folder", dir);
    const QFileInfo journal(_journal);
    if (journal.isSymLink() || (journal.exists() && !journal.isFile()))
        throw FileError("the history journal is not a regular file", _journal);
    if (!journal.exists() && !write_file_atomically(_journal, csv_format::format_row(CSV_HEADER)))
        throw FileError("failed to create the history journal", _journal);
    CsvStorage(_journal).append(record);
    merge();
}

QStringList SyncedHistory::_journals() const
{
    if (_journal.isEmpty())
        return {};
    const QString dir = QFileInfo(_journal).absolutePath();
    if (QFileInfo(dir).isSymLink())
        return {};
    QStringList paths;
    const QFileInfoList entries =
        QDir(dir).entryInfoList({QStringLiteral("*.csv")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!entry.fileName().startsWith(QLatin1Char('.')))
            paths.append(entry.filePath());
    }
    return paths;
}

QString SyncedHistory::_signature() const
{
    const QString history = _storage.path();
    QStringList files = _journals();
    files += conflict_copies::find(QFileInfo(history).absolutePath(), QFileInfo(history).fileName());
    files.prepend(history);
    QString signature;
    for (const QString &file : std::as_const(files)) {
        const QFileInfo info(file);
        signature += QStringLiteral("%1|%2|%3\n")
                         .arg(file)
                         .arg(info.exists() ? info.size() : -1)
                         .arg(info.lastModified().toMSecsSinceEpoch());
    }
    return signature;
}

SyncedHistory::Merge SyncedHistory::merge_if_changed()
{
    if (!_last_signature.isEmpty() && _signature() == _last_signature)
        return Merge::unchanged;
    return merge();
}

SyncedHistory::Merge SyncedHistory::merge()
{
    const QString history = _storage.path();
    if (history.isEmpty())
        return Merge::failed;
    const QStringList journals = _journals();
    const QStringList copies = conflict_copies::find(QFileInfo(history).absolutePath(), QFileInfo(history).fileName());
    // history.csv alone is left as it is: nothing to merge into it.
    if (journals.isEmpty() && copies.isEmpty()) {
        _last_signature = _signature();
        return Merge::unchanged;
    }
    // A fifo or a folder synced in at the name would hold the merge up or take it in.
    const QFileInfo target(history);
    // A link at the name may be the user's own, and appending through it goes on
    // as before; but a peer can sync one in, so nothing is made or rewritten
    // where it points.
    const bool linked = target.isSymLink();
    if ((target.exists() && !target.isFile()) || (linked && !target.exists())) {
        qCWarning(lcStorageCsv, "failed to merge the history into %s", qUtf8Printable(shown_path(history)));
        return Merge::failed;
    }
    try {
        // Takes over the legacy history first, as the first row would.
        _storage.ensure_ready();
    } catch (const FileError &) {
        qCWarning(lcStorageCsv, "failed to merge the history into %s", qUtf8Printable(shown_path(history)));
        return Merge::failed;
    }
    const std::optional<QByteArray> current = read_bytes(history);
    if (!current || !decode_utf8(*current)) {
        qCWarning(lcStorageCsv, "failed to merge the history into %s", qUtf8Printable(shown_path(history)));
        return Merge::failed;
    }
    QList<synced_history::Source> sources{{*current, false}};
    QStringList names;
    for (const QString &journal : journals)
        names.append(QFileInfo(journal).fileName());
    for (const QString &journal : journals) {
        std::optional<QByteArray> bytes = read_bytes(journal);
        if (!bytes || !decode_utf8(*bytes)) {
            qCWarning(lcStorageCsv, "skipping the unreadable history journal %s", qUtf8Printable(shown_path(journal)));
            continue;
        }
        // A sync tool's copy of a journal (two clones with one id) repeats the
        // journal's rows: it counts as any other file, not as another machine.
        const QString name = QFileInfo(journal).fileName();
        const bool copy = std::any_of(names.cbegin(), names.cend(), [&name](const QString &other) {
            return conflict_copies::is_conflict_copy(name, other);
        });
        sources.append({std::move(*bytes), !copy});
    }
    // Only what reads as a copy of this program's file is a conflict copy:
    // a user's own file with such a name is neither read nor removed.
    QList<std::pair<QString, QByteArray>> taken;
    for (const QString &copy : copies) {
        std::optional<QByteArray> bytes = read_bytes(copy);
        if (bytes && synced_history::has_history_header(*bytes)) {
            sources.append({*bytes, false});
            taken.append({copy, std::move(*bytes)});
        }
    }
    const QByteArray merged = *synced_history::merged_bytes(sources);

    Merge outcome = Merge::unchanged;
    if (merged != *current) {
        // Rows that sort after all the others, as a phase that just ended does,
        // are appended as before; anything else rewrites the file whole.
        if (!current->isEmpty() && merged.startsWith(*current)
            && append_exactly(history, current->size(), merged.mid(current->size()))) {
            outcome = Merge::appended;
        } else if (!linked && write_file_atomically(history, merged)) {
            outcome = Merge::rewritten;
        } else {
            qCWarning(lcStorageCsv, "failed to merge the history into %s", qUtf8Printable(shown_path(history)));
            return Merge::failed;
        }
    }
    // Every row of a copy is in history.csv now. One that changed since it was
    // read may hold more, and waits for the next merge.
    for (const auto &[copy, bytes] : std::as_const(taken)) {
        if (read_bytes(copy) == bytes)
            QFile::remove(copy);
    }
    _last_signature = _signature();
    return outcome;
}

} // namespace zelmo
