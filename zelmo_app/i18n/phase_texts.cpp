// SPDX-License-Identifier: MIT
#include "zelmo_app/i18n/phase_texts.h"

#include <QStringList>

#include "zelmo_app/i18n/translator.h"

#include <algorithm>

namespace zelmo {

QString _phase_label(Phase phase)
{
    switch (phase) {
    case Phase::focus:
        return _(QStringLiteral("集中精力"));
    case Phase::short_break:
        return _(QStringLiteral("短暂休息"));
    case Phase::long_break:
        return _(QStringLiteral("长时间休息"));
    case Phase::idle:
        break;
    }
    return _(QStringLiteral("空闲"));
}

QString _start_phase_label(Phase phase)
{
    switch (phase) {
    case Phase::short_break:
        return _(QStringLiteral("开始短暂休息"));
    case Phase::long_break:
        return _(QStringLiteral("开始长时间休息"));
    case Phase::focus:
    case Phase::idle:
        break;
    }
    return _(QStringLiteral("开始集中精力"));
}

QString clock_text(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString today_text(const TodayCount &today)
{
    return fill(_(QStringLiteral("今天：{count} 个专注，{minutes} 分钟")),
                {{"count", QString::number(today.focus_count())}, {"minutes", QString::number(today.focus_minutes())}});
}

QString tooltip_text(const TimerEngine &engine, const PhaseRun &run, const TodayCount *today)
{
    const Phase next = engine.next_phase();
    QStringList lines;
    if (run.phase() == Phase::idle) {
        // The phase a click starts, named as in every other state.
        lines << fill(_(QStringLiteral("zelmo（{phase}）")), {{"phase", _phase_label(Phase::idle)}});
    } else {
        const QString head = engine.is_paused() ? _(QStringLiteral("zelmo（{phase}，已暂停）"))
                                                : _(QStringLiteral("zelmo（{phase}）"));
        lines << fill(head, {{"phase", _phase_label(run.phase())}})
              << fill(_(QStringLiteral("剩余：{minutes} 分钟")),
                      {{"minutes", QString::number(_minutes_remaining(run).value_or(0))}});
    }
    lines << fill(_(QStringLiteral("下一阶段：{next}")), {{"next", _phase_label(next)}});
    if (today)
        lines << today_text(*today);
    return lines.join(QLatin1Char('\n'));
}

QString tooltip_text(const TimerEngine &engine, const TodayCount *today)
{
    return tooltip_text(engine, engine.phase_run(), today);
}

QString status_line(const TimerEngine &engine)
{
    const PhaseRun run = engine.phase_run();
    const QString next = _phase_label(engine.next_phase());
    if (run.phase() == Phase::idle)
        return fill(_(QStringLiteral("{phase}，下一阶段：{next}")),
                    {{"phase", _phase_label(Phase::idle)}, {"next", next}});
    QString text = _(QStringLiteral("{phase}，剩余 {time}，下一阶段：{next}"));
    switch (engine.pause_reason().value_or(PauseReason::user)) {
    case PauseReason::user:
        if (engine.is_paused())
            text = _(QStringLiteral("{phase}，已暂停，剩余 {time}，下一阶段：{next}"));
        break;
    case PauseReason::sleep:
        text = _(QStringLiteral("{phase}，因电脑睡眠已暂停，剩余 {time}，下一阶段：{next}"));
        break;
    case PauseReason::lock:
        text = _(QStringLiteral("{phase}，因屏幕锁定已暂停，剩余 {time}，下一阶段：{next}"));
        break;
    case PauseReason::restart:
        text = _(QStringLiteral("{phase}，因 zelmo 重新启动已暂停，剩余 {time}，下一阶段：{next}"));
        break;
    }
    return fill(text,
                {{"phase", _phase_label(run.phase())}, {"time", clock_text(run.remaining_seconds())}, {"next", next}});
}

QString phase_finished_title(const PhaseFinished &finished, int long_break_every_focus)
{
    switch (finished.phase()) {
    case Phase::focus: {
        // The position within the current run of `total` focus phases, so it stays in
        // 1..total when a long break was skipped or the setting was lowered meanwhile.
        const int total = std::max(1, long_break_every_focus);
        const int n = (std::max(1, finished.focus_index()) - 1) % total + 1;
        return fill(_("第{n}/{total}次集中精力"), {{"n", QString::number(n)}, {"total", QString::number(total)}});
    }
    case Phase::short_break:
        return _("短暂休息结束");
    case Phase::long_break:
        return _("长休息结束");
    case Phase::idle:
        break;
    }
    return _("阶段结束");
}

QString next_phase_message(Phase next)
{
    if (next == Phase::idle)
        return _("下一阶段：开始专注");
    return fill(_("下一阶段：{next}"), {{"next", _phase_label(next)}});
}

} // namespace zelmo
