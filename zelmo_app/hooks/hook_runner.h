// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include "zelmo_app/core/timer_types.h"

#include <deque>
#include <optional>

class QProcess;
class QTimer;

namespace zelmo {

// What a hook is told of the event it runs for.
struct HookFacts
{
    // started, paused, resumed, extended, ended or stopped: also the hook's file name.
    QString event;
    Phase phase = Phase::focus;
    Phase next = Phase::focus;
    int planned_minutes = 0;
    qint64 remaining_seconds = 0;
    std::optional<QDateTime> started_at;
    // For ended and stopped.
    std::optional<QDateTime> ended_at;
    // For paused.
    std::optional<PauseReason> reason;
    int today_focus_count = 0;
    qint64 today_focus_minutes = 0;
    QString language;
};

// The ZELMO_* variables a hook gets for `facts`, in a fixed order.
QList<QPair<QString, QString>> hook_variables(const HookFacts &facts);

// Runs the user's own programs in the hooks folder at each phase change: one
// at a time, in the order of the events, without a shell, never holding up
// the caller. What another user could change is never run.
class HookRunner : public QObject
{
    Q_OBJECT

public:
    static constexpr int QUEUE_LIMIT = 32;
    static constexpr int TIME_LIMIT_MS = 60 * 1000;
    // After the time limit a hook is asked to end, and killed this much later.
    static constexpr int KILL_GRACE_MS = 2000;
    static constexpr int QUIT_WAIT_MS = 2000;

    explicit HookRunner(const QString &folder, QObject *parent = nullptr);
    ~HookRunner() override;

    QString folder() const { return _folder; }
    // Queues the event's hook, if the folder has one; a full queue drops its oldest.
    void on_event(const HookFacts &facts);
    // Nothing more runs: the queue is dropped, and a running hook has
    // QUIT_WAIT_MS to end before it is killed.
    void on_quit();
    // No hook runs and none waits.
    bool is_idle() const { return !_process && _queue.empty(); }

Q_SIGNALS:
    // A hook ended (or could not start); the next one in the queue follows.
    void hook_done(const QString &event);

private:
    friend struct HookRunnerInternals;

    // The program and arguments that run `event`'s hook; std::nullopt, with
    // one warning where one is due, when there is none to run.
    struct Command
    {
        QString path;
        QString program;
        QStringList arguments;
    };
    std::optional<Command> _command_for(const QString &event);
    // False, after one warning per path and reason, when another user could
    // change `path`; the warning names `shown`, a hook or the hooks folder.
    bool _trusted(const QString &path, const QString &shown, bool is_folder);
    void _warn_once(const QString &key, const QByteArray &message);
    void _run_next();
    void _on_finished(int exit_code, bool crashed);
    void _on_time_limit();

    QString _folder;
    std::deque<HookFacts> _queue;
    QProcess *_process = nullptr;
    QString _running_path;
    QString _running_event;
    QByteArray _stderr_line;
    bool _stderr_line_done = false;
    bool _timed_out = false;
    bool _quitting = false;
    QTimer *_limit = nullptr;
    QTimer *_kill = nullptr;
    int _time_limit_ms = TIME_LIMIT_MS;
    int _kill_grace_ms = KILL_GRACE_MS;
    QStringList _warned;
};

} // namespace zelmo
