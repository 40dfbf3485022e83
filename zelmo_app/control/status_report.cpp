// SPDX-License-Identifier: MIT
#include "zelmo_app/control/status_report.h"

#include <QJsonValue>

#include "zelmo_app/i18n/phase_texts.h"

#include <algorithm>

namespace zelmo::status_report {

namespace {
// Always a numeric offset, also for UTC, so readers need not handle "Z".
QString iso_with_offset(const QDateTime &at)
{
    // Qt::ISODate ends a UTC time in Z, so 2024-01-01T09:00:00Z is rewritten as
    // 2024-01-01T09:00:00+00:00.
    QString text = at.toString(Qt::ISODate);
    if (text.endsWith(QLatin1Char('Z')))
        text.replace(text.size() - 1, 1, QStringLiteral("+00:00"));
    return text;
}
} // namespace

// Takes the run from the engine once, so phase, remaining time, text and percentage all describe
// the same run.
QJsonObject to_json(const TimerEngine &engine, const TodayCount *today)
{
    const PhaseRun run = engine.phase_run();
    const bool idle = run.phase() == Phase::idle;
    QString css_class = phase_value(run.phase());
    if (engine.is_paused())
        css_class += QStringLiteral("-paused");
    // Never empty while zelmo runs, so a panel keeps the module and its click:
    // idle shows what a click starts; paused differs from running at a glance.
    QString text = clock_text(run.remaining_seconds());
    // Idle is tested before paused, so the next phase's label is shown without the bars.
    if (idle)
        text = _phase_label(engine.next_phase());
    else if (engine.is_paused())
        text = QStringLiteral("|| ") + text;
    const qint64 total = run.total_seconds();
    // With 1500 seconds in total and 1200 left this is 300 * 100 / 1500 = 20. Division rounds
    // down, so 1 second left still gives 99. The test of total keeps zero out of the divisor, and
    // the clamp holds a remainder above the total at 0.
    const int percentage =
        idle || total <= 0 ? 0 : int(std::clamp<qint64>((total - run.remaining_seconds()) * 100 / total, 0, 100));
    // An absent reason or start time is written as null, so both keys are present in every object.
    QJsonObject object{
        {QStringLiteral("running"), true},
        {QStringLiteral("phase"), phase_value(run.phase())},
        {QStringLiteral("paused"), engine.is_paused()},
        {QStringLiteral("reason"),
         engine.pause_reason() ? QJsonValue(pause_reason_value(*engine.pause_reason())) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("remaining_seconds"), run.remaining_seconds()},
        {QStringLiteral("total_seconds"), total},
        {QStringLiteral("next"), phase_value(engine.next_phase())},
        {QStringLiteral("started_at"),
         run.started_at() ? QJsonValue(iso_with_offset(*run.started_at())) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("text"), text},
        {QStringLiteral("tooltip"), tooltip_text(engine, today)},
        {QStringLiteral("class"), css_class},
        {QStringLiteral("alt"), css_class},
        {QStringLiteral("percentage"), percentage},
    };
    // Without a count the key is left out altogether, so a reader can tell an unknown day from one
    // with zero focus phases.
    if (today) {
        object.insert(QStringLiteral("today"), QJsonObject{
                                                   {QStringLiteral("focus_count"), today->focus_count()},
                                                   {QStringLiteral("focus_minutes"), today->focus_minutes()},
                                               });
    }
    return object;
}

} // namespace zelmo::status_report
