// SPDX-License-Identifier: MIT
#include "zelmo_app/storage/state_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "zelmo_app/core/logging.h"
#include "zelmo_app/storage/csv_format.h"
#include "zelmo_app/storage/file_io.h"
#include "zelmo_app/storage/paths.h"
#include "zelmo_app/storage/storage_csv.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelmo {

namespace {

// Two clocks of one machine may disagree a little after an adjustment: a
// time this little ahead is still taken as now.
constexpr qint64 CLOCK_SLACK_SECONDS = 60;
constexpr qint64 WEEK_SECONDS = 7 * 24 * 3600;
constexpr char TAKEN_OVER_MARK[] = ".took_over_old_state";
// state_to_json() writes the rows under this key and unrecorded_from_json() looks for the same
// one, so after a change of its text the rows in existing files would no longer be found.
constexpr char UNRECORDED_KEY[] = "unrecorded_rows";
// A history file's first line longer than this is no header.
constexpr qint64 MAX_HEADER_BYTES = 64 * 1024;
// A phase's row is among the last ones: years of other machines' rows fit in
// the last megabytes, and a file is never read further back than this.
constexpr qint64 FIRST_TAIL_BYTES = 64 * 1024;
constexpr qint64 MAX_TAIL_BYTES = 8 * 1024 * 1024;
// A history's rows are in the order of their starts; another machine's may
// come a little out of it, so the look back goes a day further.
constexpr qint64 LOOK_BACK_SECONDS = 24 * 3600;

// Qt writes a local time without any offset, and time_from() refuses such a text. Times handed in
// here need a UTC, offset or time zone form for the state to load again.
QString iso(const QDateTime &at)
{
    return at.toString(Qt::ISODateWithMs);
}

std::optional<Phase> phase_from_value(const QJsonValue &value)
{
    for (const Phase phase : {Phase::idle, Phase::focus, Phase::short_break, Phase::long_break}) {
        // A missing key or a value of another type reads as a null string here, so it needs no
        // check of its own.
        if (value.toString() == phase_value(phase))
            return phase;
    }
    return std::nullopt;
}

// A whole number in a JSON value, no larger than `largest`.
std::optional<qint64> whole(const QJsonValue &value, qint64 largest)
{
    // JSON has one number type, so this holds for integers too; a number in quotes is refused.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is checked before the cast below because converting a double that does not fit a
    // qint64 is undefined. With a largest of 1500, 0 and 1500 pass while -1, 2.5 and 1501 do not.
    if (!std::isfinite(number) || number < 0 || number > double(largest) || std::floor(number) != number)
        return std::nullopt;
    return qint64(number);
}

std::optional<QDateTime> time_from(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    QDateTime at = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    // Only a time with its offset names one instant.
    if (!at.isValid() || at.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return at;
}

// Minutes are widened before the multiplication so that a large setting cannot overflow an int. A
// 25 minute focus gives 1500; idle has no length and gives 0.
qint64 planned_seconds(const TimerConfig &config, Phase phase)
{
    switch (phase) {
    case Phase::focus:
        return qint64(config.focus_minutes()) * 60;
    case Phase::short_break:
        return qint64(config.short_break_minutes()) * 60;
    case Phase::long_break:
        return qint64(config.long_break_minutes()) * 60;
    case Phase::idle:
        break;
    }
    return 0;
}

// The start time as a history row writes it.
QString row_start(const QDateTime &started_at)
{
    return started_at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The phase whose column a row fills; absent unless exactly one is.
std::optional<Phase> row_phase(const SessionRecord &record)
{
    const int filled = int(record.focus_minutes().has_value()) + int(record.short_break_minutes().has_value())
                       + int(record.long_break_minutes().has_value());
    if (filled != 1)
        return std::nullopt;
    if (record.focus_minutes())
        return Phase::focus;
    return record.short_break_minutes() ? Phase::short_break : Phase::long_break;
}

bool is_row_of(const SessionRecord &record, Phase phase, const QString &start)
{
    // An absent phase never equals a given one, so a row with no phase column filled, or with two,
    // matches nothing. The start is compared as text, to the second.
    return record.start_time() == start && row_phase(record) == phase;
}

// Whether the history file at `path` holds the row, reading back from its end
// until the rows start a day before it.
bool file_holds(const QString &path, Phase phase, const QDateTime &started_at)
{
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!open_regular_file(file, QIODevice::ReadOnly))
        return false;
    const QByteArray header_line = file.readLine(MAX_HEADER_BYTES);
    const std::optional<QString> header_text = decode_utf8(header_line);
    if (!header_text)
        return false;
    csv_format::RowReader header_reader(*header_text);
    if (!header_reader.next())
        return false;
    // One known column name is enough to make the first line a header. Rows are then read by name,
    // in whatever order the file has its columns, and start just behind that line.
    QList<qsizetype> places = storage_csv::column_places(header_reader.cells());
    const qint64 rows_start = std::all_of(places.cbegin(), places.cend(), [](qsizetype p) { return p < 0; })
                                  ? 0 // no header: an older version's file, read by position
                                  : header_line.size();
    if (rows_start == 0) {
        // Field i is read from cell i, and since rows_start is 0 the first line is itself looked
        // at as a row.
        for (qsizetype i = 0; i < places.size(); ++i)
            places[i] = i;
    }
    const QString start = row_start(started_at);
    // Both texts run from year to second with leading zeros, so comparing them as text compares
    // the times. For a phase started at 09:00:00 on a Tuesday, a row started at 08:59:59 on the
    // Monday is far enough back to stop.
    const QString look_back = row_start(started_at.addSecs(-LOOK_BACK_SECONDS));
    const qint64 size = file.size();
    // The window grows by four while the row is not found: 64 KiB, 256 KiB, 1 MiB, 4 MiB, then 16
    // MiB, which the line below cuts to 8 MiB. That fifth round is the last one.
    for (qint64 wanted = FIRST_TAIL_BYTES;; wanted *= 4) {
        // In a file of 100 KiB the first round starts at 36 KiB. In the second the window is
        // larger than the file, the difference is negative, and max() brings it back to the first
        // row.
        const qint64 from = std::max(rows_start, size - std::min(wanted, MAX_TAIL_BYTES));
        if (!file.seek(from))
            return false;
        QByteArray bytes = file.read(size - from);
        if (file.error() != QFileDevice::NoError)
            return false;
        // A window that starts inside the file usually begins in the middle of a row, perhaps in
        // the middle of a character, which would fail the decoding below. Everything up to the
        // first line break goes; a line break byte is never part of a longer UTF-8 character.
        if (from > rows_start) {
            const qsizetype line_start = bytes.indexOf('\n');
            if (line_start < 0)
                return false;
            bytes.remove(0, line_start + 1);
        }
        const std::optional<QString> text = decode_utf8(bytes);
        if (!text)
            return false;
        // Line by line, so a quote cut off at the top cannot swallow the rows below it.
        bool reached_back = from == rows_start;
        for (const QStringView line : QStringView(*text).split(QLatin1Char('\n'))) {
            csv_format::RowReader rows(line);
            // Each larger window reads the rows of the smaller one again, so warnings here would
            // repeat for the same unreadable row.
            storage_csv::RecordReader reader(rows, places, storage_csv::RecordReader::Unreadable::quiet);
            if (const std::optional<SessionRecord> record = reader.next()) {
                if (is_row_of(*record, phase, start))
                    return true;
                // An older row does not end the loop at once: the rest of the window is still
                // searched, since rows may be a little out of order. It only prevents a larger
                // window.
                reached_back = reached_back || record->start_time() < look_back;
            }
        }
        if (reached_back || wanted >= MAX_TAIL_BYTES)
            return false;
    }
}

QJsonObject row_to_json(const SessionRecord &record)
{
    QJsonObject object;
    const QStringList cells = record.cells();
    // Every column is written, an empty cell as an empty string, because row_from_json() refuses
    // an object in which a column is missing.
    for (qsizetype i = 0; i < CSV_HEADER.size(); ++i)
        object.insert(CSV_HEADER.at(i), cells.value(i));
    return object;
}

std::optional<SessionRecord> row_from_json(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    QList<QString> texts;
    for (const QString &column : CSV_HEADER) {
        const QJsonValue cell = object.value(column);
        if (!cell.isString())
            return std::nullopt;
        texts.append(cell.toString());
    }
    // These are views into the strings of `texts`, which therefore has to stay alive and unchanged
    // until the record is built.
    const QList<QStringView> cells(texts.cbegin(), texts.cend());
    try {
        const SessionRecord record = SessionRecord::from_cells(cells);
        const std::optional<Phase> phase = row_phase(record);
        if (!phase || record.date().isEmpty() || record.start_time().isEmpty() || record.end_time().isEmpty())
            return std::nullopt;
        // row_phase() found exactly one column filled, so the one picked here has a value and can
        // be dereferenced below.
        const std::optional<int> minutes = *phase == Phase::focus         ? record.focus_minutes()
                                           : *phase == Phase::short_break ? record.short_break_minutes()
                                                                          : record.long_break_minutes();
        if (*minutes < 0)
            return std::nullopt;
        return record;
    } catch (const std::invalid_argument &) {
        return std::nullopt;
    }
}

} // namespace

bool worth_keeping(const RunState &state)
{
    // A pending focus alone is not worth a file, while idle with a count of 0 and a pending short
    // break is.
    return state.phase != Phase::idle || state.focus_completed_in_cycle > 0
           || (state.pending_phase && *state.pending_phase != Phase::focus);
}

QString state_path()
{
    // An empty path is passed on rather than reported: load_state() then returns an empty state
    // and StateKeeper::save() does nothing.
    const QString dir = paths::state_dir();
    if (dir.isEmpty())
        return QString();
    return QDir(dir).filePath(QStringLiteral("state.json"));
}

QString old_state_path()
{
    const QString config = paths::default_config_path();
    if (config.isEmpty())
        return QString();
    return QFileInfo(config).dir().filePath(QStringLiteral("state.json"));
}

void take_over_old_state_file()
{
    const QString path = state_path();
    const QString old_path = old_state_path();
    // On macOS without a DataDir both are one file.
    if (path.isEmpty() || old_path.isEmpty() || QDir::cleanPath(path) == QDir::cleanPath(old_path))
        return;
    // The mark says the takeover ran: a state.json that appears in the data
    // folder after it is another machine's. A start with neither an old file
    // nor a state folder makes nothing.
    const QString dir = QFileInfo(path).absolutePath();
    const QString mark = QDir(dir).filePath(QLatin1String(TAKEN_OVER_MARK));
    const QFileInfo mark_info(mark);
    // exists() follows a link and is false for one whose target is gone, so the link itself is
    // asked about too. The same pair of checks guards the new state file below.
    if (mark_info.exists() || mark_info.isSymLink())
        return;
    const QFileInfo old_info(old_path);
    const bool old_file = old_info.isFile() && !old_info.isSymLink();
    if ((!old_file && !QFileInfo(dir).isDir()) || !QDir().mkpath(dir))
        return;
    const QFileInfo info(path);
    if (old_file && !info.exists() && !info.isSymLink()) {
        // The old file is removed only once its bytes are written at the new path, so a failed
        // read or write leaves it where it was.
        const SettingsFile file = read_settings_file(old_path);
        if (file.status == SettingsFile::Status::read && write_file_atomically(path, file.bytes))
            QFile::remove(old_path);
    }
    // The mark is also set when there was nothing to take over; from then on the check above ends
    // each call early.
    write_file_atomically(mark, QByteArray());
}

QByteArray state_to_json(const RunState &state, const QList<SessionRecord> &unrecorded)
{
    // For an idle state `started_at` is null and the seconds carry no meaning: state_from_json()
    // returns before it reads them.
    QJsonObject object{
        {QStringLiteral("phase"), phase_value(state.phase)},
        {QStringLiteral("started_at"),
         state.phase == Phase::idle ? QJsonValue(QJsonValue::Null) : QJsonValue(iso(state.started_at))},
        {QStringLiteral("total_seconds"), state.total_seconds},
        {QStringLiteral("elapsed_seconds"), state.elapsed_seconds},
        {QStringLiteral("paused"), state.pause_reason.has_value()},
        {QStringLiteral("pause_reason"),
         state.pause_reason ? QJsonValue(pause_reason_value(*state.pause_reason)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("focus_completed_in_cycle"), state.focus_completed_in_cycle},
        {QStringLiteral("pending_phase"),
         state.pending_phase ? QJsonValue(phase_value(*state.pending_phase)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("saved_at"), iso(state.saved_at)},
    };
    if (!unrecorded.isEmpty()) {
        QJsonArray rows;
        for (const SessionRecord &record : unrecorded)
            rows.append(row_to_json(record));
        object.insert(QLatin1String(UNRECORDED_KEY), rows);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<RunState> state_from_json(const QByteArray &bytes, const QDateTime &now, const TimerConfig &config)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    RunState state;
    const std::optional<Phase> phase = phase_from_value(object.value(QLatin1String("phase")));
    if (!phase)
        return std::nullopt;
    state.phase = *phase;
    // Together with the check of the start further down this keeps started_at <= saved_at <= now +
    // 60 s. At 12:00:00 a state saved at 12:00:45 is taken, one saved at 12:01:01 is not.
    const QDateTime latest = now.addSecs(CLOCK_SLACK_SECONDS);
    const std::optional<QDateTime> saved_at = time_from(object.value(QLatin1String("saved_at")));
    if (!saved_at || *saved_at > latest)
        return std::nullopt;
    state.saved_at = *saved_at;
    const std::optional<qint64> count =
        whole(object.value(QLatin1String("focus_completed_in_cycle")), std::numeric_limits<int>::max());
    if (!count)
        return std::nullopt;
    // An older zelmo let the count grow without end (and overflow): past the
    // bound it keeps its place in the cycle.
    state.focus_completed_in_cycle = TimerEngine::bounded_focus_count(*count, config.long_break_every_focus());
    // Null, as state_to_json() writes it, and a missing key both mean that no phase is pending.
    // Any other value has to name a phase other than idle, or the whole state is refused.
    const QJsonValue pending = object.value(QLatin1String("pending_phase"));
    if (!pending.isNull() && !pending.isUndefined()) {
        state.pending_phase = phase_from_value(pending);
        if (!state.pending_phase || *state.pending_phase == Phase::idle)
            return std::nullopt;
    }
    // Between phases only the cycle is kept.
    if (state.phase == Phase::idle)
        return state;

    const std::optional<QDateTime> started_at = time_from(object.value(QLatin1String("started_at")));
    if (!started_at || *started_at > *saved_at)
        return std::nullopt;
    state.started_at = *started_at;

    // The bound is 604800 seconds unless the configured phase is longer than 10080 minutes, in
    // which case its own length counts, so a very long phase the user set up still loads.
    const qint64 longest = std::max(WEEK_SECONDS, planned_seconds(config, state.phase));
    const std::optional<qint64> total = whole(object.value(QLatin1String("total_seconds")), longest);
    if (!total || *total == 0)
        return std::nullopt;
    // Elapsed may equal the total but not exceed it, so the time left is never negative.
    const std::optional<qint64> elapsed = whole(object.value(QLatin1String("elapsed_seconds")), *total);
    if (!elapsed)
        return std::nullopt;
    state.total_seconds = *total;
    state.elapsed_seconds = *elapsed;

    const QJsonValue paused = object.value(QLatin1String("paused"));
    // toBool() gives false for anything that is not a bool, which would turn a damaged value into
    // a running phase; hence the type check first.
    if (!paused.isBool())
        return std::nullopt;
    if (paused.toBool()) {
        state.pause_reason = pause_reason_from_value(object.value(QLatin1String("pause_reason")).toString());
        if (!state.pause_reason)
            return std::nullopt;
    }
    return state;
}

QList<SessionRecord> unrecorded_from_json(const QByteArray &bytes)
{
    // Bytes that do not parse give a null document, whose object and array are empty, so the
    // result is an empty list. The state's own fields are not looked at, which lets the rows
    // outlive an unusable state.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    QList<SessionRecord> rows;
    for (const QJsonValue value : document.object().value(QLatin1String(UNRECORDED_KEY)).toArray()) {
        if (std::optional<SessionRecord> record = row_from_json(value))
            rows.append(std::move(*record));
    }
    return rows;
}

StoredState load_state(const QString &path, const QDateTime &now, const TimerConfig &config)
{
    StoredState stored;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return stored;
    const SettingsFile file = read_settings_file(path);
    if (file.status == SettingsFile::Status::read) {
        // The rows are read before the state is judged, so they are in the result even when the
        // file is then moved aside.
        stored.unrecorded = unrecorded_from_json(file.bytes);
        stored.run = state_from_json(file.bytes, now, config);
        if (stored.run)
            return stored;
    }
    const QString kept = path + QStringLiteral(".bad");
    // QFile::rename() does not replace an existing file, so an older kept copy has to go first or
    // the rename would fail.
    QFile::remove(kept);
    if (QFile::rename(path, kept))
        qCWarning(lcStateStore, "ignored the unusable state file, kept as %s", qUtf8Printable(kept));
    else
        qCWarning(lcStateStore, "ignored the unusable state file %s", qUtf8Printable(path));
    return stored;
}

bool history_holds(const QStringList &paths, Phase phase, const QDateTime &started_at)
{
    return std::any_of(paths.cbegin(), paths.cend(),
                       [&](const QString &path) { return file_holds(path, phase, started_at); });
}

StoredState settle_recorded(StoredState stored, const QStringList &paths, const TimerConfig &config)
{
    // Dereferencing row_phase() relies on each kept row having exactly one phase column filled,
    // which row_from_json() ensures for rows read from the state file. A row whose start does not
    // parse cannot be looked up and stays.
    stored.unrecorded.removeIf([&](const SessionRecord &record) {
        const QDateTime started_at = QDateTime::fromString(record.start_time(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return started_at.isValid() && history_holds(paths, *row_phase(record), started_at);
    });
    if (!stored.run || stored.run->phase == Phase::idle)
        return stored;
    // This refers into `stored`, so it is valid only until stored.run is replaced; the last
    // assignment works out its right side before that happens.
    const RunState &run = *stored.run;
    const QString start = row_start(run.started_at);
    const bool kept = std::any_of(stored.unrecorded.cbegin(), stored.unrecorded.cend(),
                                  [&](const SessionRecord &record) { return is_row_of(record, run.phase, start); });
    // The kept rows are asked first because they are in memory. A row the step above just dropped
    // from them is still found here, in the history file that caused the drop.
    if (!kept && !history_holds(paths, run.phase, run.started_at))
        return stored;
    // The engine's own end of the phase, which picks the next one as always.
    // Its signals reach nothing.
    TimerEngine ended(config);
    // The engine is given the time of the save, not the present, so the time zelmo was not running
    // plays no part in how the phase ends.
    ended.restore(run, run.saved_at);
    ended.force_finish_phase();
    stored.run = ended.run_state(run.saved_at);
    return stored;
}

StateKeeper::StateKeeper(TimerEngine *engine, QString path, QObject *parent)
    : QObject(parent)
    , _engine(engine)
    , _path(std::move(path))
{
}

void StateKeeper::on_tick(const PhaseRun &run)
{
    // save() notes the minutes it wrote, so later ticks within the same minute compare equal and
    // cause no write.
    if (run.phase() != Phase::idle && _minutes_remaining(run) != _saved_minutes)
        save();
}

void StateKeeper::set_unrecorded(QList<SessionRecord> rows)
{
    _unrecorded = std::move(rows);
    // With an empty list this may remove the file, when the engine's state is not worth keeping
    // either.
    save();
}

void StateKeeper::save()
{
    if (_path.isEmpty())
        return;
    const RunState state = _engine->run_state();
    // Noted before the outcome is known, so that a failing write is tried again at the next minute
    // or change and not at each tick.
    _saved_minutes = _minutes_remaining(_engine->phase_run());
    // Either reason is enough for a file: rows still waiting for a history keep it in place even
    // when the engine is idle with nothing to remember.
    if (!worth_keeping(state) && _unrecorded.isEmpty()) {
        // The flag is tested last, so the removal is still tried on every call and only the
        // message is held back. It is shared with the write below and never reset: one keeper
        // gives one warning in all.
        if (QFileInfo::exists(_path) && !QFile::remove(_path) && !_warned) {
            _warned = true;
            qCWarning(lcStateStore, "failed to remove the state file %s", qUtf8Printable(_path));
        }
        return;
    }
    // The folder is made again if it has vanished since the last save; when that fails, the write
    // is not tried.
    const bool written = QDir().mkpath(QFileInfo(_path).absolutePath())
                         && write_file_atomically(_path, state_to_json(state, _unrecorded));
    // The data folder's trouble is told at start and at a lost history row; once is enough here.
    if (!written && !_warned) {
        _warned = true;
        qCWarning(lcStateStore, "failed to write the state file %s", qUtf8Printable(_path));
    }
}

} // namespace zelmo
