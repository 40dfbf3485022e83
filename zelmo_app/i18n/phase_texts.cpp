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
    // Idle leaves the switch to end here, as would a value outside the enumerators.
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
    // Clamped before the split, since / and % would give negative parts. Minutes are not carried
    // into hours: 3725 seconds give "62:05".
    seconds = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString today_text(const TodayCount &today)
{
    return fill(_(QStringLiteral("今天：{count} 个专注，{minutes} 分钟")),
                {{"count", QString::number(today.focus_count())}, {"minutes", QString::number(today.focus_minutes())}});
}

namespace {

// The tooltip's first line for a phase, saying why it is paused as status does.
QString tooltip_head(const TimerEngine &engine)
{
    if (!engine.pause_reason())
        return _(QStringLiteral("zelmo（{phase}）"));
    switch (*engine.pause_reason()) {
    case PauseReason::sleep:
        return _(QStringLiteral("zelmo（{phase}，因电脑睡眠已暂停）"));
    case PauseReason::lock:
        return _(QStringLiteral("zelmo（{phase}，因屏幕锁定已暂停）"));
    case PauseReason::restart:
        return _(QStringLiteral("zelmo（{phase}，因 zelmo 重新启动已暂停）"));
    case PauseReason::user:
        break;
    }
    return _(QStringLiteral("zelmo（{phase}，已暂停）"));
}

// A phase and its minutes left in one line, with the pause and its reason.
QString menu_phase_text(const TimerEngine &engine)
{
    if (!engine.pause_reason())
        return _(QStringLiteral("{phase}，剩余 {minutes} 分钟"));
    switch (*engine.pause_reason()) {
    case PauseReason::sleep:
        return _(QStringLiteral("{phase}，因电脑睡眠已暂停，剩余 {minutes} 分钟"));
    case PauseReason::lock:
        return _(QStringLiteral("{phase}，因屏幕锁定已暂停，剩余 {minutes} 分钟"));
    case PauseReason::restart:
        return _(QStringLiteral("{phase}，因 zelmo 重新启动已暂停，剩余 {minutes} 分钟"));
    case PauseReason::user:
        break;
    }
    return _(QStringLiteral("{phase}，已暂停，剩余 {minutes} 分钟"));
}

} // namespace

QString tooltip_text(const TimerEngine &engine, const PhaseRun &run, const TodayCount *today)
{
    const Phase next = engine.next_phase();
    QStringList lines;
    if (run.phase() == Phase::idle) {
        // The phase a click starts, named as in every other state.
        lines << fill(_(QStringLiteral("zelmo（{phase}）")), {{"phase", _phase_label(Phase::idle)}});
    } else {
        lines << fill(tooltip_head(engine), {{"phase", _phase_label(run.phase())}})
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

QString menu_state_text(const TimerEngine &engine, const PhaseRun &run, const TodayCount *today)
{
    QString text;
    if (run.phase() == Phase::idle) {
        text = fill(_(QStringLiteral("{phase}，下一阶段：{next}")),
                    {{"phase", _phase_label(Phase::idle)}, {"next", _phase_label(engine.next_phase())}});
    } else {
        text = fill(menu_phase_text(engine), {{"phase", _phase_label(run.phase())},
                                              {"minutes", QString::number(_minutes_remaining(run).value_or(0))}});
    }
    if (today)
        text += QStringLiteral(" · ") + today_text(*today);
    return text;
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
    // Idle as the next phase is worded as an offer to start focusing, not by its own name.
    if (next == Phase::idle)
        return _("下一阶段：开始专注");
    return fill(_("下一阶段：{next}"), {{"next", _phase_label(next)}});
}

} // namespace zelmo
