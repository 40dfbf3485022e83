// SPDX-License-Identifier: MIT
#include "zelmo_app/storage/state_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "zelmo_app/core/logging.h"
#include "zelmo_app/storage/file_io.h"
#include "zelmo_app/storage/paths.h"

#include <cmath>
#include <limits>

namespace zelmo {

namespace {

// Two clocks of one machine may disagree a little after an adjustment: a
// time this little ahead is still taken as now.
constexpr qint64 CLOCK_SLACK_SECONDS = 60;
constexpr qint64 WEEK_SECONDS = 7 * 24 * 3600;
constexpr char TAKEN_OVER_MARK[] = ".took_over_old_state";

QString iso(const QDateTime &at)
{
    return at.toString(Qt::ISODateWithMs);
}

std::optional<Phase> phase_from_value(const QJsonValue &value)
{
    for (const Phase phase : {Phase::idle, Phase::focus, Phase::short_break, Phase::long_break}) {
        if (value.toString() == phase_value(phase))
            return phase;
    }
    return std::nullopt;
}

// A whole number in a JSON value, no larger than `largest`.
std::optional<qint64> whole(const QJsonValue &value, qint64 largest)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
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

} // namespace

bool worth_keeping(const RunState &state)
{
    return state.phase != Phase::idle || state.focus_completed_in_cycle > 0
           || (state.pending_phase && *state.pending_phase != Phase::focus);
}

QString state_path()
{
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
    if (mark_info.exists() || mark_info.isSymLink())
        return;
    const QFileInfo old_info(old_path);
    const bool old_file = old_info.isFile() && !old_info.isSymLink();
    if ((!old_file && !QFileInfo(dir).isDir()) || !QDir().mkpath(dir))
        return;
    const QFileInfo info(path);
    if (old_file && !info.exists() && !info.isSymLink()) {
        const SettingsFile file = read_settings_file(old_path);
        if (file.status == SettingsFile::Status::read && write_file_atomically(path, file.bytes))
            QFile::remove(old_path);
    }
    write_file_atomically(mark, QByteArray());
}

QByteArray state_to_json(const RunState &state)
{
    const QJsonObject object{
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

    const qint64 longest = std::max(WEEK_SECONDS, planned_seconds(config, state.phase));
    const std::optional<qint64> total = whole(object.value(QLatin1String("total_seconds")), longest);
    if (!total || *total == 0)
        return std::nullopt;
    const std::optional<qint64> elapsed = whole(object.value(QLatin1String("elapsed_seconds")), *total);
    if (!elapsed)
        return std::nullopt;
    state.total_seconds = *total;
    state.elapsed_seconds = *elapsed;

    const QJsonValue paused = object.value(QLatin1String("paused"));
    if (!paused.isBool())
        return std::nullopt;
    if (paused.toBool()) {
        state.pause_reason = pause_reason_from_value(object.value(QLatin1String("pause_reason")).toString());
        if (!state.pause_reason)
            return std::nullopt;
    }
    return state;
}

std::optional<RunState> load_state(const QString &path, const QDateTime &now, const TimerConfig &config)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    const SettingsFile file = read_settings_file(path);
    if (file.status == SettingsFile::Status::read) {
        if (std::optional<RunState> state = state_from_json(file.bytes, now, config))
            return state;
    }
    const QString kept = path + QStringLiteral(".bad");
    QFile::remove(kept);
    if (QFile::rename(path, kept))
        qCWarning(lcStateStore, "ignored the unusable state file, kept as %s", qUtf8Printable(kept));
    else
        qCWarning(lcStateStore, "ignored the unusable state file %s", qUtf8Printable(path));
    return std::nullopt;
}

StateKeeper::StateKeeper(TimerEngine *engine, QString path, QObject *parent)
    : QObject(parent)
    , _engine(engine)
    , _path(std::move(path))
{
}

void StateKeeper::on_tick(const PhaseRun &run)
{
    if (run.phase() != Phase::idle && _minutes_remaining(run) != _saved_minutes)
        save();
}

void StateKeeper::save()
{
    if (_path.isEmpty())
        return;
    const RunState state = _engine->run_state();
    _saved_minutes = _minutes_remaining(_engine->phase_run());
    if (!worth_keeping(state)) {
        if (QFileInfo::exists(_path) && !QFile::remove(_path) && !_warned) {
            _warned = true;
            qCWarning(lcStateStore, "failed to remove the state file %s", qUtf8Printable(_path));
        }
        return;
    }
    const bool written = QDir().mkpath(QFileInfo(_path).absolutePath())
                         && write_file_atomically(_path, state_to_json(state));
    // The data folder's trouble is told at start and at a lost history row; once is enough here.
    if (!written && !_warned) {
        _warned = true;
        qCWarning(lcStateStore, "failed to write the state file %s", qUtf8Printable(_path));
    }
}

} // namespace zelmo
