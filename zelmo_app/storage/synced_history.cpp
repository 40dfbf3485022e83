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
#include "zelmo_app/platform/file_lock.h"
#include "zelmo_app/storage/conflict_copies.h"
#include "zelmo_app/storage/csv_format.h"
#include "zelmo_app/storage/file_io.h"

#include <algorithm>
#include <array>
#include <deque>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zelmo {

namespace {

QString hashed(const QByteArray &id)
{
    return QString::fromLatin1(
        QCryptographicHash::hash("zelmo machine " + id, QCryptographicHash::Sha256).toHex().left(16));
}

// A file as the merge reads it, or why it does not.
struct ReadFile
{
    enum class Status { read, unreadable, too_large };
    Status status = Status::unreadable;
    QByteArray bytes;
    qint64 size = 0;
};

// The one place where the merge opens a file: only a regular one, so a fifo
// a peer synced in cannot hold it up, and at most MAX_FILE_BYTES of it, so a
// huge one costs neither time nor memory.
ReadFile read_bounded(const QString &path)
{
    ReadFile result;
    const QFileInfo info(path);
    if (!info.isFile())
        return result;
    result.size = info.size();
    if (result.size > synced_history::MAX_FILE_BYTES) {
        result.status = ReadFile::Status::too_large;
        return result;
    }
    QFile file(path);
    // The type again, on what was opened: a fifo swapped in since is not waited on.
    if (!open_regular_file(file, QIODevice::ReadOnly))
        return result;
    result.bytes = file.read(synced_history::MAX_FILE_BYTES + 1);
    if (file.error() != QFileDevice::NoError)
        return result;
    if (result.bytes.size() > synced_history::MAX_FILE_BYTES) {
        result.size = result.bytes.size();
        result.bytes.clear();
        result.status = ReadFile::Status::too_large;
        return result;
    }
    result.status = ReadFile::Status::read;
    return result;
}

constexpr qsizetype START_COLUMN = 4;

// One row of the merged file: its start time, by which the file is sorted, and
// its line as written. Both point into a source's bytes or into `Rows::built`.
struct Row
{
    std::string_view start;
    std::string_view line;
    int source = 0;
    // Whether it comes from an unchecked source (history.csv), whose rows all stay.
    bool kept = false;
};

// A row of a checked source that is not a history row: its source, and its
// six cells as a line.
struct LeftOut
{
    int source = 0;
    // Into a source's bytes or `Rows::built`.
    std::string_view line;
};

struct Rows
{
    std::vector<Row> rows;
    // The lines that are not found in a source as they are written; each one's
    // bytes stay where they are as the list grows.
    std::deque<QByteArray> built;
    std::vector<LeftOut> left_out;

    void add_built(const QStringList &cells, int source, bool kept)
    {
        built.push_back(csv_format::format_row(cells));
        built.push_back(cells.at(START_COLUMN).toUtf8());
        const QByteArray &line = built[built.size() - 2];
        const QByteArray &start = built.back();
        rows.push_back(
            Row{{start.constData(), size_t(start.size())}, {line.constData(), size_t(line.size())}, source, kept});
    }

    // A row of six cells in CSV_HEADER order, as it stands: from a checked
    // source only when it is a history row.
    void add_cells(const QList<QStringView> &cells, bool checked, int source)
    {
        QStringList texts;
        texts.reserve(cells.size());
        for (const QStringView cell : cells)
            texts.append(cell.toString());
        if (!checked) {
            add_built(texts, source, true);
            return;
        }
        if (storage_csv::is_history_row(cells)) {
            add_built(texts, source, false);
            return;
        }
        leave_out(csv_format::format_row(texts), source);
    }

    void leave_out(QByteArray line, int source)
    {
        built.push_back(std::move(line));
        left_out.push_back(LeftOut{source, {built.back().constData(), size_t(built.back().size())}});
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
// header. Nothing a reader of History could lose is left out of an unchecked
// source: a row that does not parse as a record stays, and a file without a
// header (its first row a phase, as an empty history.csv gets from an older
// version) is read by position. A checked source is read as History reads it,
// row by row, its rows that are not history rows left out.
void collect_parsed_rows(QStringView text, bool checked, int source, Rows &rows)
{
    text = without_bom(text);
    csv_format::RowReader reader(text);
    if (!reader.next())
        return;
    QList<qsizetype> places = storage_csv::column_places(reader.cells());
    const bool headerless = columns_named(places) == 0;
    if (headerless) {
        for (qsizetype i = 0; i < places.size(); ++i)
            places[i] = i;
    }
    if (checked) {
        // Its first row read again, as a row.
        csv_format::RowReader again(text);
        if (!headerless)
            again.next();
        storage_csv::RecordReader records(again, places, storage_csv::RecordReader::Unreadable::quiet,
                                          [&rows, source](const QList<QStringView> &cells) {
                                              QStringList texts;
                                              for (const QStringView cell : cells)
                                                  texts.append(cell.toString());
                                              rows.leave_out(csv_format::format_row(texts), source);
                                          });
        // A history row's record has the cells it was read from.
        while (const std::optional<SessionRecord> record = records.next())
            rows.add_built(record->cells(), source, false);
        return;
    }
    QList<QStringView> cells(CSV_HEADER.size());
    bool first = headerless;
    while (first || reader.next()) {
        first = false;
        const std::vector<QStringView> &row = reader.cells();
        bool blank = true;
        for (qsizetype i = 0; i < places.size(); ++i) {
            cells[i] = storage_csv::cell_at(row, places[i]);
            blank = blank && cells[i].isEmpty();
        }
        if (!blank)
            rows.add_cells(cells, false, source);
    }
}

// collect_parsed_rows() for a file as this program writes it, the common case,
// without decoding: under the header in its own order, with no quote in it and
// no CR but before an LF, each line is a row and its cells are its bytes
// between commas. False, with nothing added, for any other file.
bool collect_plain_rows(const QByteArray &bytes, bool checked, int source, Rows &rows)
{
    static const QByteArray header = csv_format::format_row(CSV_HEADER);
    if (!bytes.startsWith(header) || bytes.contains('"'))
        return false;
    for (qsizetype cr = bytes.indexOf('\r'); cr >= 0; cr = bytes.indexOf('\r', cr + 1)) {
        if (cr + 1 >= bytes.size() || bytes[cr + 1] != '\n')
            return false;
    }
    const std::string_view all(bytes.constData(), size_t(bytes.size()));
    QList<QStringView> cells(CSV_HEADER.size());
    std::array<QString, 6> texts;
    std::array<QByteArrayView, 6> views;
    constexpr size_t npos = std::string_view::npos;
    for (size_t at = size_t(header.size()); at < all.size();) {
        size_t end = all.find('\n', at);
        end = end == npos ? all.size() : end + 1;
        const std::string_view line = all.substr(at, end - at);
        at = end;
        std::string_view text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.remove_suffix(1);
        // The first six cells, those past the end empty.
        bool blank = true;
        size_t from = 0;
        size_t found = 0;
        for (size_t i = 0; i < views.size(); ++i) {
            std::string_view cell;
            if (from <= text.size()) {
                ++found;
                const size_t comma = text.find(',', from);
                cell = text.substr(from, comma == npos ? npos : comma - from);
                from = comma == npos ? text.size() + 1 : comma + 1;
            }
            blank = blank && cell.empty();
            views[i] = QByteArrayView(cell.data(), qsizetype(cell.size()));
        }
        if (blank)
            continue;
        // Six cells ended by CR LF: the line is the row as format_row() writes
        // it, as no cell of a file without quotes needs any.
        const bool exact = found == views.size() && from == text.size() + 1 && text.size() + 2 == line.size();
        const std::string_view start(views[START_COLUMN].data(), size_t(views[START_COLUMN].size()));
        if (checked) {
            // No cell needs decoding to be told a history row or not.
            const bool history_row = storage_csv::is_history_row(views);
            std::string_view written = line;
            if (!exact) {
                QByteArray joined;
                for (size_t i = 0; i < views.size(); ++i)
                    joined += (i > 0 ? "," : "") + views[i].toByteArray();
                rows.built.push_back(joined + "\r\n");
                written = {rows.built.back().constData(), size_t(rows.built.back().size())};
            }
            if (history_row)
                rows.rows.push_back(Row{start, written, source, false});
            else
                rows.left_out.push_back(LeftOut{source, written});
            continue;
        }
        if (exact) {
            rows.rows.push_back(Row{start, line, source, true});
            continue;
        }
        // A short or long row, or one ended by LF alone: its six cells, written anew.
        for (size_t i = 0; i < views.size(); ++i) {
            // Not QString::fromUtf8, which drops a byte-order mark at a cell's start.
            texts[i] = decode_utf8(views[i]).value_or(QString());
            cells[qsizetype(i)] = texts[i];
        }
        rows.add_cells(cells, false, source);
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

std::optional<QByteArray> merged_bytes(const QList<Source> &sources, QList<int> *left_out)
{
    Rows collected;
    for (int i = 0; i < int(sources.size()); ++i) {
        const Source &source = sources.at(i);
        const std::optional<QString> text = decode_utf8(source.bytes);
        if (!text)
            return std::nullopt;
        if (!collect_plain_rows(source.bytes, source.checked, i, collected))
            collect_parsed_rows(*text, source.checked, i, collected);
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
    // A row that history.csv holds as it stands is not lost where it was left out.
    std::unordered_set<std::string_view> kept;
    if (left_out && !collected.left_out.empty()) {
        for (const Row &row : rows) {
            if (row.kept)
                kept.insert(row.line);
        }
    }
    QByteArray out = csv_format::format_row(CSV_HEADER);
    out.reserve(out.size() + qsizetype(rows.size()) * (rows.empty() ? 0 : qsizetype(rows.front().line.size())));
    for (size_t run = 0; run < rows.size();) {
        // One run of equal rows, by source: once for each journal that holds
        // it, however often, and once if only other files do.
        int journals = 0;
        size_t end = run;
        for (; end < rows.size() && rows[end].line == rows[run].line; ++end) {
            if (sources.at(rows[end].source).journal && (end == run || rows[end].source != rows[end - 1].source))
                ++journals;
        }
        for (int n = std::max(journals, 1); n > 0; --n)
            out.append(rows[run].line.data(), qsizetype(rows[run].line.size()));
        run = end;
    }

    if (left_out) {
        *left_out = QList<int>(sources.size(), 0);
        for (const LeftOut &row : collected.left_out) {
            if (!kept.count(row.line))
                ++(*left_out)[row.source];
        }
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
    if (!_append_to_journal(record)) {
        // history.csv is read by every merge too: the row is not in no file.
        qCWarning(lcStorageCsv, "failed to write the history journal %s; the row goes to %s",
                  qUtf8Printable(shown_path(_journal)), qUtf8Printable(shown_path(_storage.path())));
        _storage.append(record);
    }
    merge();
}

bool SyncedHistory::_append_to_journal(const SessionRecord &record) const
{
    const QString dir = QFileInfo(_journal).absolutePath();
    // A link synced in by a peer would carry this machine's rows out of the folder.
    if (QFileInfo(dir).isSymLink() || !QDir().mkpath(dir))
        return false;
    const QFileInfo journal(_journal);
    if (journal.isSymLink() || (journal.exists() && !journal.isFile()))
        return false;
    if (!journal.exists() && !write_file_atomically(_journal, csv_format::format_row(CSV_HEADER)))
        return false;
    try {
        CsvStorage(_journal).append(record);
    } catch (const FileError &) {
        return false;
    }
    return true;
}

void SyncedHistory::_warn_too_large(const QString &path, qint64 size)
{
    const auto warned = _warned_too_large.constFind(path);
    if (warned != _warned_too_large.constEnd() && *warned == size)
        return;
    _warned_too_large.insert(path, size);
    qCWarning(lcStorageCsv, "skipping the history file %s: it is larger than %lld MiB",
              qUtf8Printable(shown_path(path)), synced_history::MAX_FILE_BYTES / (1024 * 1024));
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
    const auto failed = [&history] {
        qCWarning(lcStorageCsv, "failed to merge the history into %s", qUtf8Printable(shown_path(history)));
        return Merge::failed;
    };
    // A fifo or a folder synced in at the name would hold the merge up or take it in.
    const QFileInfo target(history);
    // A link at the name may be the user's own, and appending through it goes on
    // as before; but a peer can sync one in, so nothing is made or rewritten
    // where it points.
    const bool linked = target.isSymLink();
    if ((target.exists() && !target.isFile()) || (linked && !target.exists()))
        return failed();
    try {
        // Takes over the legacy history first, as the first row would.
        _storage.ensure_ready();
    } catch (const FileError &) {
        return failed();
    }

    // The peers' files first, so that the lock is held for history.csv alone.
    QList<synced_history::Source> sources{{QByteArray(), false}};
    QStringList paths{history};
    QStringList names;
    for (const QString &journal : journals)
        names.append(QFileInfo(journal).fileName());
    for (const QString &journal : journals) {
        ReadFile read = read_bounded(journal);
        if (read.status == ReadFile::Status::too_large) {
            _warn_too_large(journal, read.size);
        } else if (read.status != ReadFile::Status::read || !decode_utf8(read.bytes)) {
            qCWarning(lcStorageCsv, "skipping the unreadable history journal %s", qUtf8Printable(shown_path(journal)));
        } else {
            // A sync tool's copy of a journal (two clones with one id) repeats the
            // journal's rows: it counts as any other file, not as another machine.
            const QString name = QFileInfo(journal).fileName();
            const bool copy = std::any_of(names.cbegin(), names.cend(), [&name](const QString &other) {
                return conflict_copies::is_conflict_copy(name, other);
            });
            sources.append({std::move(read.bytes), true, !copy});
            paths.append(journal);
        }
    }
    // Only what reads as a copy of this program's file is a conflict copy:
    // a user's own file with such a name is neither read nor removed.
    QList<std::pair<QString, int>> taken;
    for (const QString &copy : copies) {
        ReadFile read = read_bounded(copy);
        if (read.status == ReadFile::Status::too_large) {
            _warn_too_large(copy, read.size);
        } else if (read.status == ReadFile::Status::read && synced_history::has_history_header(read.bytes)) {
            taken.append({copy, int(sources.size())});
            sources.append({std::move(read.bytes), true});
            paths.append(copy);
        }
    }

    // Held from reading history.csv to writing it, so that another zelmo on the
    // folder appends nothing in between and nothing twice.
    platform::FileLock lock(history);
    if (!lock.locked())
        return failed();
    const ReadFile current = read_bounded(history);
    if (current.status == ReadFile::Status::too_large) {
        _warn_too_large(history, current.size);
        return Merge::failed;
    }
    if (current.status != ReadFile::Status::read || !decode_utf8(current.bytes))
        return failed();
    sources[0].bytes = current.bytes;
    QList<int> left_out;
    const QByteArray merged = *synced_history::merged_bytes(sources, &left_out);

    Merge outcome = Merge::unchanged;
    if (merged != current.bytes) {
        // Rows that sort after all the others, as a phase that just ended does,
        // are appended as before; anything else rewrites the file whole.
        if (!current.bytes.isEmpty() && merged.startsWith(current.bytes)
            && append_exactly(history, current.bytes.size(), merged.mid(current.bytes.size()))) {
            outcome = Merge::appended;
        } else if (!linked && write_file_atomically(history, merged)) {
            outcome = Merge::rewritten;
        } else if (!linked) {
            // Windows may refuse a rename over a file that is open, as the
            // lock's own handle keeps it: once more without it.
            lock.unlock();
            if (!write_file_atomically(history, merged))
                return failed();
            outcome = Merge::rewritten;
        } else {
            return failed();
        }
    }
    lock.unlock();

    // Rows left out stay in their files, which say so once while they stay the same.
    int left = 0;
    QString left_in;
    for (int i = 1; i < int(sources.size()); ++i) {
        if (left_out.at(i) > 0) {
            left += left_out.at(i);
            left_in += paths.at(i) + QLatin1Char('|') + QString::number(left_out.at(i)) + QLatin1Char('\n');
        }
    }
    if (left > 0 && left_in != _warned_left_out) {
        qCWarning(lcStorageCsv,
                  "leaving out %d rows of the history journals and conflict copies in %s that are not "
                  "history rows",
                  left, qUtf8Printable(shown_path(QFileInfo(history).absolutePath())));
    }
    _warned_left_out = left_in;
    // Every row of a copy is in history.csv now, but for those left out. One
    // that changed since it was read may hold more, and waits for the next merge.
    for (const auto &[copy, source] : std::as_const(taken)) {
        if (left_out.at(source) == 0 && read_bounded(copy).bytes == sources.at(source).bytes)
            QFile::remove(copy);
    }
    _last_signature = _signature();
    return outcome;
}

} // namespace zelmo
