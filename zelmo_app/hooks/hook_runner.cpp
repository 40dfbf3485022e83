// SPDX-License-Identifier: MIT
#include "zelmo_app/hooks/hook_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include "zelmo_app/core/logging.h"
#include "zelmo_app/platform/file_trust.h"
#include "zelmo_app/platform/system.h"

namespace zelmo {

namespace {

// Only the first line of a failing hook's standard error is shown; no more is kept.
constexpr int STDERR_LINE_LIMIT = 500;

QString iso(const QDateTime &at)
{
    return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate);
}

const char *distrust_reason(platform::FileTrust trust)
{
    switch (trust) {
    case platform::FileTrust::not_owned:
        return "another user owns it";
    case platform::FileTrust::group_writable:
        return "its group can write to it";
    case platform::FileTrust::other_writable:
        return "other users can write to it";
    default:
        return "it cannot be read";
    }
}

} // namespace

QList<QPair<QString, QString>> hook_variables(const HookFacts &facts)
{
    QList<QPair<QString, QString>> vars{
        {QStringLiteral("ZELMO_EVENT"), facts.event},
        {QStringLiteral("ZELMO_PHASE"), phase_value(facts.phase)},
        {QStringLiteral("ZELMO_NEXT"), phase_value(facts.next)},
        {QStringLiteral("ZELMO_PLANNED_MINUTES"), QString::number(facts.planned_minutes)},
        {QStringLiteral("ZELMO_REMAINING_SECONDS"), QString::number(facts.remaining_seconds)},
        {QStringLiteral("ZELMO_STARTED_AT"), facts.started_at ? iso(*facts.started_at) : QString()},
    };
    if (facts.ended_at)
        vars.append({QStringLiteral("ZELMO_ENDED_AT"), iso(*facts.ended_at)});
    if (facts.reason)
        vars.append({QStringLiteral("ZELMO_REASON"), pause_reason_value(*facts.reason)});
    vars.append({QStringLiteral("ZELMO_TODAY_FOCUS_COUNT"), QString::number(facts.today_focus_count)});
    vars.append({QStringLiteral("ZELMO_TODAY_FOCUS_MINUTES"), QString::number(facts.today_focus_minutes)});
    vars.append({QStringLiteral("ZELMO_LANGUAGE"), facts.language});
    return vars;
}

HookRunner::HookRunner(const QString &folder, QObject *parent)
    : QObject(parent)
    , _folder(folder)
    , _limit(new QTimer(this))
    , _kill(new QTimer(this))
{
    _limit->setSingleShot(true);
    _kill->setSingleShot(true);
    connect(_limit, &QTimer::timeout, this, &HookRunner::_on_time_limit);
    connect(_kill, &QTimer::timeout, this, [this] {
        if (_process)
            _process->kill();
    });
}

HookRunner::~HookRunner()
{
    if (_process) {
        _process->disconnect(this);
        _process->kill();
        _process->waitForFinished(QUIT_WAIT_MS);
    }
}

void HookRunner::on_event(const HookFacts &facts)
{
    if (_quitting || _folder.isEmpty())
        return;
    if (int(_queue.size()) >= QUEUE_LIMIT) {
        qCWarning(lcHooks, "more than %d hook events wait: the oldest, %s, is dropped", QUEUE_LIMIT,
                  qUtf8Printable(_queue.front().event));
        _queue.pop_front();
    }
    _queue.push_back(facts);
    // Started from the event loop, so the caller's own signal ends first.
    if (!_process)
        QTimer::singleShot(0, this, &HookRunner::_run_next);
}

void HookRunner::on_quit()
{
    _quitting = true;
    _queue.clear();
    if (!_process)
        return;
    if (!_process->waitForFinished(QUIT_WAIT_MS)) {
        qCWarning(lcHooks, "hook %s still ran at quit and was ended", qUtf8Printable(shown_path(_running_path)));
        _process->disconnect(this);
        _process->kill();
        _process->waitForFinished(KILL_GRACE_MS);
        _process->deleteLater();
        _process = nullptr;
    }
}

void HookRunner::_warn_once(const QString &key, const QByteArray &message)
{
    if (_warned.contains(key))
        return;
    _warned.append(key);
    qCWarning(lcHooks, "%s", message.constData());
}

bool HookRunner::_trusted(const QString &path, const QString &shown, bool is_folder)
{
    const platform::FileTrust trust = platform::file_trust(path);
    if (trust == platform::FileTrust::trusted)
        return true;
    const char *why = distrust_reason(trust);
    _warn_once(shown + QLatin1Char('\n') + QLatin1String(why),
               (is_folder ? QStringLiteral("hooks folder %1 is not used: %2")
                          : QStringLiteral("hook %1 is not run: %2"))
                   .arg(shown_path(shown), QLatin1String(why))
                   .toUtf8());
    return false;
}

std::optional<HookRunner::Command> HookRunner::_command_for(const QString &event)
{
    const QDir dir(_folder);
    Command command;
    if (platform::is_windows()) {
        // The usual interpreter of each kind, given the path as one argument.
        for (const char *ext : {".exe", ".cmd", ".bat", ".ps1"}) {
            const QString path = dir.filePath(event + QLatin1String(ext));
            if (!QFileInfo(path).isFile())
                continue;
            command.path = path;
            const QString native = QDir::toNativeSeparators(path);
            if (path.endsWith(QLatin1String(".exe"))) {
                command.program = native;
            } else if (path.endsWith(QLatin1String(".ps1"))) {
                command.program = QStringLiteral("powershell.exe");
                command.arguments = QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"),
                                                QStringLiteral("Bypass"), QStringLiteral("-File"), native};
            } else {
                command.program = QStringLiteral("cmd.exe");
                command.arguments = QStringList{QStringLiteral("/c"), native};
            }
            return command;
        }
        return std::nullopt;
    }

    const QString path = dir.filePath(event);
    const QFileInfo link(path);
    if (!link.exists() && !link.isSymLink())
        return std::nullopt;
    // The folder first: a hook in a folder others can change is theirs as much as ours.
    if (!_trusted(_folder, _folder, true))
        return std::nullopt;
    if (link.isSymLink()) {
        // Followed only to a file that passes the same test, in a folder that does.
        const QString target = link.canonicalFilePath();
        if (target.isEmpty()) {
            _warn_once(path + QStringLiteral("\nbroken"),
                       QStringLiteral("hook %1 is not run: its link leads nowhere").arg(shown_path(path)).toUtf8());
            return std::nullopt;
        }
        if (!_trusted(QFileInfo(target).absolutePath(), path, false))
            return std::nullopt;
    }
    if (!_trusted(path, path, false))
        return std::nullopt;
    const QFileInfo file(link.canonicalFilePath());
    if (!file.isFile()) {
        _warn_once(path + QStringLiteral("\nnot a file"),
                   QStringLiteral("hook %1 is not run: it is not a regular file").arg(shown_path(path)).toUtf8());
        return std::nullopt;
    }
    if (!(file.permissions() & QFileDevice::ExeOwner)) {
        _warn_once(path + QStringLiteral("\nnot executable"),
                   QStringLiteral("hook %1 is not run: it is not executable").arg(shown_path(path)).toUtf8());
        return std::nullopt;
    }
    command.path = path;
    command.program = path;
    return command;
}

void HookRunner::_run_next()
{
    while (!_process && !_queue.empty() && !_quitting) {
        const HookFacts facts = _queue.front();
        _queue.pop_front();
        const std::optional<Command> command = _command_for(facts.event);
        if (!command)
            continue;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : hook_variables(facts))
            env.insert(name, value);
        _process = new QProcess(this);
        _process->setProgram(command->program);
        _process->setArguments(command->arguments);
        _process->setWorkingDirectory(_folder);
        _process->setProcessEnvironment(env);
        _process->setStandardInputFile(QProcess::nullDevice());
        _process->setStandardOutputFile(QProcess::nullDevice());
        _running_path = command->path;
        _running_event = facts.event;
        _stderr_line.clear();
        _stderr_line_done = false;
        _timed_out = false;
        connect(_process, &QProcess::readyReadStandardError, this, [this] {
            const QByteArray bytes = _process->readAllStandardError();
            if (_stderr_line_done)
                return;
            const int end = bytes.indexOf('\n');
            _stderr_line += end < 0 ? bytes : bytes.left(end);
            if (end >= 0 || _stderr_line.size() >= STDERR_LINE_LIMIT) {
                _stderr_line_done = true;
                _stderr_line.truncate(STDERR_LINE_LIMIT);
            }
        });
        connect(_process, &QProcess::finished, this,
                [this](int code, QProcess::ExitStatus status) { _on_finished(code, status == QProcess::CrashExit); });
        connect(_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            qCWarning(lcHooks, "hook %s could not be started", qUtf8Printable(shown_path(_running_path)));
            _on_finished(-1, false);
        });
        _limit->start(_time_limit_ms);
        _process->start();
    }
}

void HookRunner::_on_time_limit()
{
    if (!_process)
        return;
    _timed_out = true;
    qCWarning(lcHooks, "hook %s ran longer than %d s and was ended", qUtf8Printable(shown_path(_running_path)),
              _time_limit_ms / 1000);
    _process->terminate();
    _kill->start(_kill_grace_ms);
}

void HookRunner::_on_finished(int exit_code, bool crashed)
{
    if (!_process)
        return;
    _limit->stop();
    _kill->stop();
    if (exit_code >= 0 && !_timed_out) {
        const QString shown = shown_path(_running_path);
        const QString line = QString::fromUtf8(_stderr_line).trimmed();
        if (crashed)
            qCWarning(lcHooks, "hook %s was ended by a signal", qUtf8Printable(shown));
        else if (exit_code != 0 && line.isEmpty())
            qCWarning(lcHooks, "hook %s failed with exit status %d", qUtf8Printable(shown), exit_code);
        else if (exit_code != 0)
            qCWarning(lcHooks, "hook %s failed with exit status %d: %s", qUtf8Printable(shown), exit_code,
                      qUtf8Printable(line));
    }
    _process->disconnect(this);
    _process->deleteLater();
    _process = nullptr;
    const QString event = _running_event;
    Q_EMIT hook_done(event);
    _run_next();
}

} // namespace zelmo
