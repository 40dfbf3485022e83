// SPDX-License-Identifier: MIT
#include <QAction>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QtTest>

#include "zelmo_app/control/status_report.h"
#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/core/timer_engine_p.h"
#include "zelmo_app/i18n/phase_texts.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/i18n/translator_p.h"
#include "zelmo_app/platform/appkit.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/platform/system_p.h"
#include "zelmo_app/ui/tray.h"
#include "zelmo_app/ui/tray_p.h"

#include "engine_steps.h"
#include "wiring.h"

#include <memory>
#include <utility>

using namespace zelmo;

namespace {

using Setup = void (*)(TimerEngine &);

// Runs focus phases to their end until `count` are completed in the cycle.
void complete_focus(TimerEngine &engine, int count)
{
    // Each round ends a focus early but as completed, so it counts in the cycle and leaves a break
    // pending. With the default settings one to three rounds offer a short break and the fourth a
    // long one. Starting the next focus passes over the break on offer.
    for (int i = 0; i < count; ++i) {
        engine.start_focus();
        engine.force_finish_phase();
    }
}

QImage image_of(const QIcon &icon)
{
    // 128 is the controller's default icon size. The common format lets two images be compared
    // pixel by pixel.
    return icon.pixmap(128, 128).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The first line tells the state, set apart by a separator; the entries follow.
constexpr int FIRST_ENTRY = 2;

// Menu entries in order after the state line, separators as "-".
QStringList entry_texts(const QMenu &menu)
{
    QStringList texts;
    // Leaves out the state line and its separator, whose text changes with the engine, so the rest
    // can be compared as one list.
    for (const QAction *a : menu.actions().mid(FIRST_ENTRY))
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

QAction *entry(const QMenu &menu, const QString &text)
{
    // Searches by the text shown now, so the answer depends on the language and the state: while
    // paused, the pause entry is found as "继续", not "暂停". Gives nullptr when nothing matches.
    for (QAction *a : menu.actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Ten entries and four separators. Their order matters beyond this list: pause_entry() and the
// check of the five-minute entry find their actions by position, so moving an entry here means
// changing those offsets too.
const QStringList CHINESE_MENU = {
    QStringLiteral("终止时钟"),
    QStringLiteral("暂停"),
    QStringLiteral("延长 5 分钟"),
    QStringLiteral("-"),
    QStringLiteral("开始集中精力"),
    QStringLiteral("开始短暂休息"),
    QStringLiteral("开始长时间休息"),
    QStringLiteral("-"),
    QStringLiteral("重新开始zelmo循环"),
    QStringLiteral("-"),
    QStringLiteral("打开历史记录"),
    QStringLiteral("设置..."),
    QStringLiteral("-"),
    QStringLiteral("退出"),
};

// Worded differently from the shipped English file on purpose of the tests that use it: "Up next"
// here is "Next phase" there, so a text shows which file it came from. The raw string needs its
// own delimiter because the JSON contains a bracket followed by a quote, which would end a plain
// one. Sentences not listed here appear as their Chinese keys.
const char *EN_JSON = R"json({
  "zelmo": "Zelmo",
  "空闲": "Idle",
  "集中精力": "Focus",
  "短暂休息": "Short break",
  "长时间休息": "Long break",
  "zelmo（{phase}）": "Zelmo ({phase})",
  "zelmo（{phase}，已暂停）": "Zelmo ({phase}, paused)",
  "剩余：{minutes} 分钟": "Left: {minutes} min",
  "下一阶段：{next}": "Up next: {next}",
  "终止时钟": "Stop timer",
  "暂停": "Pause",
  "继续": "Resume",
  "延长 5 分钟": "5 more minutes",
  "开始集中精力": "Start focus",
  "开始短暂休息": "Start short break",
  "开始长时间休息": "Start long break",
  "重新开始zelmo循环": "Restart the cycle",
  "打开历史记录": "Open history",
  "设置...": "Settings...",
  "退出": "Quit",
  "{phase}，已暂停，剩余 {minutes} 分钟": "{phase}, paused, {minutes} min left",
  "{phase}，下一阶段：{next}": "{phase}, up next: {next}"
})json";

// A focus phase with 1440 s left, paused for `reason`, as a restart brings it back.
void restore_focus(TimerEngine &engine, PauseReason reason)
{
    RunState state;
    state.phase = Phase::focus;
    state.saved_at = _now_local();
    // Agrees with the 60 elapsed seconds below.
    state.started_at = state.saved_at.addSecs(-60);
    state.total_seconds = 1500;
    state.elapsed_seconds = 60;
    state.pause_reason = reason;
    // The same instant is the time of saving and the time passed to restore(), so no gap enters
    // the sum: 1500 - 60 = 1440 s, shown as 24 minutes.
    engine.restore(state, state.saved_at);
}

// Connected after the controller, so it sees the icon as each signal left it.
class RedrawProbe : public QObject
{
public:
    // One entry per changed icon: the signal after which the change was first seen, with the
    // tooltip and picture at that moment.
    struct Redraw
    {
        QString signal;
        QString tooltip;
        QImage image;
    };

    // Qt calls directly connected slots in the order they were connected. The probe must therefore
    // be made after the tray is wired, or it would look at the icon before the controller has
    // handled the signal. The key taken here is the baseline: icons drawn before the probe existed
    // are not reported.
    RedrawProbe(TimerEngine &engine, const TrayController &tray)
        : _tray(tray)
        , _last_key(tray.tray_icon()->icon().cacheKey())
    {
        connect(&engine, &TimerEngine::tick, this, [this] { _check("tick"); });
        connect(&engine, &TimerEngine::phase_changed, this, [this] { _check("phase_changed"); });
        connect(&engine, &TimerEngine::phase_finished, this, [this] { _check("phase_finished"); });
        connect(&engine, &TimerEngine::paused_changed, this, [this] { _check("paused_changed"); });
        connect(&engine, &TimerEngine::stopped, this, [this] { _check("stopped"); });
        connect(&engine, &TimerEngine::language_changed, this, [this] { _check("language_changed"); });
    }

    // Hands over the list and leaves an empty one, so each call reports what happened since the
    // last.
    QList<Redraw> take() { return std::exchange(_redraws, {}); }
    QStringList take_signals()
    {
        QStringList names;
        // Goes through take() and so empties the list as well; pictures and tooltips of these
        // redraws are gone afterwards.
        for (const Redraw &r : take())
            names << r.signal;
        return names;
    }

private:
    void _check(const char *signal)
    {
        const QIcon icon = _tray.tray_icon()->icon();
        // QIcon's cache key changes when another icon is set, which tells a redraw without
        // comparing pixels on every signal. A newly set icon counts even if it looks the same as
        // the old one, so needless redraws are caught too.
        if (icon.cacheKey() == _last_key)
            return;
        // Updated at once, so that later signals of the same engine step are not credited with
        // this redraw. When one step emits several signals, only the first one after the change is
        // recorded.
        _last_key = icon.cacheKey();
        _redraws.append({QLatin1String(signal), _tray.tray_icon()->toolTip(), image_of(icon)});
    }

    const TrayController &_tray;
    qint64 _last_key;
    QList<Redraw> _redraws;
};

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestTrayController : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole run, holding just en.json. Tests that point the translator
    // elsewhere must set it back to this path.
    QTemporaryDir _i18n;
    // The tray is given a plain pointer to the engine. Being declared after the engine, it is
    // destroyed first; cleanup() keeps the same order.
    std::unique_ptr<TimerEngine> _engine;
    std::unique_ptr<TrayController> _tray;
    int _history_calls = 0;
    int _settings_calls = 0;
    int _quit_calls = 0;
    // The platform hooks are process-wide and some tests replace them; this copy brings them back
    // after each test.
    platform::AppKit _saved_appkit;

    TrayController &make_tray(const QString &system = QStringLiteral("linux"))
    {
        // The system name must be set before the controller is built, since it decides whether the
        // menu is attached to the icon.
        platform::set_system_name_for_testing(system);
        _tray = std::make_unique<TrayController>(
            _engine.get(), [this] { ++_history_calls; }, [this] { ++_settings_calls; }, [this] { ++_quit_calls; });
        // Connects the engine's signals to the tray. From here on the tests change only the engine
        // and expect the tray to follow.
        testing::wire_tray(*_engine, *_tray);
        return *_tray;
    }
    QString tooltip() const { return _tray->tray_icon()->toolTip(); }
    // Found by position, one after the first entry, because its text alternates between pause and
    // resume and changes with the language.
    QAction *pause_entry() const { return _tray->menu()->actions().at(FIRST_ENTRY + 1); }
    // The expected picture, drawn by the controller itself from given values. Without minutes it
    // is the idle icon.
    QImage drawn(std::optional<int> minutes, Phase phase, bool paused) const
    {
        return image_of(TrayControllerInternals::render_icon(*_tray, minutes, phase, paused));
    }

private Q_SLOTS:
    // Every sentence with values, in every shipped language and in the states
    // that fill it differently: nothing left unfilled, and full-width
    // punctuation only where the language writes it.
    void texts_in_every_language_data()
    {
        QTest::addColumn<QString>("code");
        for (const char *code : {"zh", "en", "ja", "ru", "fr", "de"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }

    void texts_in_every_language()
    {
        QFETCH(QString, code);
        // Must come before setup(), which reads the files, and setup() before make_tray(), so that
        // the menu is built in the language under test.
        TranslatorInternals::set_translations_dir(QString()); // the real translations
        Translator::setup(code);
        TrayController &tray = make_tray();
        tray.show();
        QStringList texts;
        QStringList state_lines;
        // Each call adds three texts, tooltip first, and one state line. The tooltip of call n,
        // counted from zero, is thus at index 3n: the running focus at 3, the paused one at 6, the
        // pending break at 9 and the first restored pause at 12. A new collect() in between shifts
        // the indexes used below.
        const auto collect = [&] {
            texts << tooltip() << status_line(*_engine) << next_phase_message(_engine->next_phase());
            state_lines << TrayControllerInternals::state_entry(tray)->text();
        };
        collect(); // idle, nothing pending
        _engine->start_focus();
        collect();
        _engine->pause();
        collect();
        _engine->force_finish_phase();
        collect(); // idle, a short break pending
        for (const PauseReason reason : {PauseReason::sleep, PauseReason::lock, PauseReason::restart}) {
            // Returns the engine to idle, so that each restored phase starts from the same state
            // and not on top of the one before.
            _engine->stop();
            restore_focus(*_engine, reason);
            collect();
        }
        texts << phase_finished_title(PhaseFinished(Phase::focus, 25, 1500, _now_local(), _now_local(), 1), 4)
              << next_phase_message(Phase::idle);
        // The state lines join the checks for every language, but stay a separate list for the
        // exact English comparison.
        const QStringList shown = texts + state_lines;
        // Set back before the first check: a failing check returns at once, and the following
        // tests would otherwise read the shipped translations instead of the fixture.
        TranslatorInternals::set_translations_dir(_i18n.path());

        const bool full_width = code == QLatin1String("zh") || code == QLatin1String("ja");
        for (const QString &text : shown) {
            // A brace left in a finished sentence is a placeholder whose name the translation
            // misspelled or the code did not fill.
            QVERIFY2(!text.contains(QLatin1Char('{')) && !text.contains(QLatin1Char('}')), qPrintable(text));
            if (full_width)
                continue;
            // The range from 3000 to FFEF takes in CJK punctuation, kana, the common ideographs
            // and full-width forms such as the bracket FF08. So it also catches a sentence missing
            // from a translation, which would appear as its Chinese key.
            for (const QChar c : text)
                QVERIFY2(c.unicode() < 0x3000 || c.unicode() > 0xFFEF, qPrintable(code + QLatin1Char(' ') + text));
        }
        if (code == QLatin1String("en")) {
            QCOMPARE(texts.at(3), QStringLiteral("zelmo (Focus)\nRemaining: 25 min\nNext phase: Short break"));
            QCOMPARE(texts.at(6), QStringLiteral("zelmo (Focus, paused)\nRemaining: 25 min\nNext phase: Short break"));
            QCOMPARE(texts.at(9), QStringLiteral("zelmo (Idle)\nNext phase: Short break"));
            // One line per collect() call, in the same order. The restored phases have 1440 s
            // left, hence 24 minutes instead of 25.
            QCOMPARE(state_lines,
                     (QStringList{QStringLiteral("Idle, next: Focus"), QStringLiteral("Focus, 25 min left"),
                                  QStringLiteral("Focus, paused, 25 min left"),
                                  QStringLiteral("Idle, next: Short break"),
                                  QStringLiteral("Focus, paused while the computer slept, 24 min left"),
                                  QStringLiteral("Focus, paused while the screen was locked, 24 min left"),
                                  QStringLiteral("Focus, paused as zelmo restarted, 24 min left")}));
            // Only the first line of the tooltip, where the reason for the pause stands.
            QCOMPARE(texts.at(12).section(QLatin1Char('\n'), 0, 0),
                     QStringLiteral("zelmo (Focus, paused while the computer slept)"));
        }
    }

    // QtTest calls this once before the first test, wherever it stands among the slots.
    void initTestCase()
    {
        QVERIFY(_i18n.isValid());
        QFile en(_i18n.filePath(QStringLiteral("en.json")));
        QVERIFY(en.open(QIODevice::WriteOnly));
        en.write(EN_JSON);
        // Closing writes out what is still buffered; the translator opens the file by name later.
        en.close();
        TranslatorInternals::set_translations_dir(_i18n.path());
        _saved_appkit = platform::appkit();
        // Without a tray host Qt's own fallback tray complains about a missing
        // platform signal on every show(); our connections are checked at compile time.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.core.qobject.connect.warning=false"));
    }

    void init()
    {
        // No zh.json here: the Chinese source texts are shown as they are.
        Translator::setup(QStringLiteral("zh"));
        // A new engine per row, so neither a pending phase nor the focus count carries over.
        _engine = std::make_unique<TimerEngine>();
        _history_calls = _settings_calls = _quit_calls = 0;
    }

    void cleanup()
    {
        // The tray goes first, while the engine it points to still exists.
        _tray.reset();
        _engine.reset();
        // An empty value ends the override made by make_tray().
        platform::set_system_name_for_testing(std::nullopt);
        platform::appkit() = _saved_appkit;
    }

    // Goes back to the default folder before the temporary one is removed together with this
    // object.
    void cleanupTestCase() { TranslatorInternals::set_translations_dir(QString()); }

    void menu_layout_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<bool>("installed");
        QTest::newRow("linux") << QStringLiteral("linux") << true;
        QTest::newRow("windows") << QStringLiteral("windows") << true;
        QTest::newRow("darwin") << QStringLiteral("darwin") << false;
    }

    // Ten entries with separators; attached to the icon except on macOS.
    void menu_layout()
    {
        QFETCH(QString, system);
        QFETCH(bool, installed);
        TrayController &tray = make_tray(system);
        QMenu *menu = tray.menu();
        QVERIFY(menu);
        // The menu has no parent that would delete it, so the controller has to; the end of this
        // test checks that.
        QCOMPARE(menu->parent(), nullptr);
        QCOMPARE(entry_texts(*menu), CHINESE_MENU);
        QAction *state = TrayControllerInternals::state_entry(tray);
        QCOMPARE(menu->actions().at(0), state);
        QVERIFY(!state->isEnabled());
        QCOMPARE(state->parent(), menu);
        QVERIFY(menu->actions().at(1)->isSeparator());
        for (const QAction *a : menu->actions().mid(FIRST_ENTRY)) {
            QVERIFY(!a->isCheckable());
            // Holds only because show() has not been called: the first refresh turns off the pause
            // entry while the engine is idle.
            QVERIFY(a->isEnabled());
            if (!a->isSeparator())
                QCOMPARE(a->parent(), menu);
        }
        // On macOS the icon gets no menu, because the controller opens it itself after a right
        // click.
        QCOMPARE(tray.tray_icon()->contextMenu(), installed ? menu : nullptr);
        QCOMPARE(tray.tray_icon()->parent(), &tray);
        // The bare name is what a tray carries before its first refresh; the idle icon, by
        // contrast, is drawn already.
        QCOMPARE(tray.tray_icon()->toolTip(), QStringLiteral("zelmo"));
        QVERIFY(!tray.tray_icon()->isVisible());
        QCOMPARE(image_of(tray.tray_icon()->icon()), drawn(std::nullopt, Phase::idle, false));

        // A QPointer turns null when its object is deleted, so it shows that the parentless menu
        // went with its controller.
        const QPointer<QMenu> watch(menu);
        _tray.reset();
        QVERIFY(watch.isNull());
    }

    // The icon is tray_icon.h's drawing with the controller's theme, size and platform.
    void draws_with_its_theme_size_and_platform()
    {
        const TrayController &plain = make_tray();
        QCOMPARE(plain.theme(), TrayTheme());
        QCOMPARE(plain.icon_size(), 128);

        const TrayTheme theme = TrayTheme().with_idle_bg(Qt::gray).with_focus_bg(Qt::blue);
        // Set after the plain controller was made, so it takes effect for the second one only.
        platform::set_system_name_for_testing(QStringLiteral("darwin"));
        // A second controller on the same engine, with empty callbacks. As a local it is destroyed
        // before the engine, which lives until cleanup().
        TrayController tray(_engine.get(), {}, {}, {}, nullptr, theme, 48);
        testing::wire_tray(*_engine, tray);
        QCOMPARE(tray.theme(), theme);
        QCOMPARE(tray.icon_size(), 48);
        // Taken at the controller's own size of 48, so no scaling blurs the comparison.
        auto image_at_48 = [](const QIcon &icon) {
            return icon.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
        };
        // The expected icon comes straight from the drawing function, not from the controller. The
        // third argument is true to match the darwin name set above.
        QCOMPARE(image_at_48(tray.tray_icon()->icon()),
                 image_at_48(render_tray_icon(theme, 48, true, std::nullopt, Phase::idle, false)));

        tray.show();
        // Under darwin the first refresh waits for the event loop. Letting it run here keeps it
        // from mixing with the redraws that follow.
        QCoreApplication::processEvents();
        _engine->start_focus();
        _engine->pause();
        const QIcon icon = tray.tray_icon()->icon();
        // macOS recolours a mask icon to suit the menu bar, which would lose the theme's colours.
        QVERIFY(!icon.isMask());
        // Paused straight after the start, so the full 25 minutes are still left.
        QCOMPARE(image_at_48(icon), image_at_48(render_tray_icon(theme, 48, true, 25, Phase::focus, true)));
        QCOMPARE(image_at_48(TrayControllerInternals::render_icon(tray, 25, Phase::focus, true)), image_at_48(icon));
    }

    void menu_entries_drive_the_engine_and_callbacks()
    {
        TrayController &tray = make_tray();
        const QMenu &menu = *tray.menu();
        TimerEngine &engine = *_engine;
        // Looks the entry up anew on each call, since the menu's texts change on the way. A
        // missing entry is reported by its text; the check leaves only the lambda.
        auto trigger = [&menu](const char *text) {
            QAction *a = entry(menu, QString::fromUtf8(text));
            QVERIFY2(a, text);
            a->trigger();
        };

        trigger("开始短暂休息");
        QCOMPARE(engine.phase(), Phase::short_break);
        // The start entries work during another phase too and switch to theirs without a stop in
        // between.
        trigger("开始长时间休息");
        QCOMPARE(engine.phase(), Phase::long_break);
        trigger("开始集中精力");
        QCOMPARE(engine.phase(), Phase::focus);
        trigger("暂停");
        QVERIFY(engine.is_paused());
        trigger("延长 5 分钟");
        // 1500 + 300 = 1800 s, so the tooltip goes from 25 to 30 minutes. The pause survives the
        // extension.
        QCOMPARE(engine.phase_run().total_seconds(), 1800);
        QCOMPARE(tooltip(), QStringLiteral("zelmo（集中精力，已暂停）\n剩余：30 分钟\n下一阶段：短暂休息"));
        QVERIFY(engine.is_paused());
        trigger("继续");
        QVERIFY(engine.is_running());
        // The running focus is started afresh and completed, then a second one. Two are counted
        // before the cycle is restarted, so the zero below is a real reset.
        complete_focus(engine, 2);
        engine.start_focus();
        trigger("重新开始zelmo循环");
        QCOMPARE(engine.phase(), Phase::focus);
        QCOMPARE(engine.focus_completed_in_cycle(), 0);
        engine.start_short_break();
        trigger("终止时钟");
        QCOMPARE(engine.phase(), Phase::idle);
        // A break that is stopped early stays on offer, so the next click starts it again.
        QCOMPARE(engine.pending_phase(), std::optional<Phase>(Phase::short_break));

        // One sum for three counters: none of the engine entries may have called a callback.
        QCOMPARE(_history_calls + _settings_calls + _quit_calls, 0);
        trigger("打开历史记录");
        QCOMPARE(_history_calls, 1);
        trigger("设置...");
        QCOMPARE(_settings_calls, 1);
        trigger("退出");
        QCOMPARE(_quit_calls, 1);
        // After the quit entry the other two still stand at one call each, so no entry called a
        // neighbour's callback.
        QCOMPARE(_history_calls + _settings_calls, 2);
    }

    void tooltip_and_pause_entry_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("pause_text");
        QTest::addColumn<bool>("pause_enabled");

        // Used for the untouched engine and for a stopped focus, since both offer a focus next.
        const QString idle = QStringLiteral("zelmo（空闲）\n下一阶段：集中精力");
        QTest::newRow("idle") << Setup([](TimerEngine &) {}) << idle << QStringLiteral("暂停") << false;
        // After a phase ends the tooltip names what a click starts now.
        QTest::newRow("idle, short break pending")
            << Setup([](TimerEngine &e) { complete_focus(e, 1); })
            << QStringLiteral("zelmo（空闲）\n下一阶段：短暂休息") << QStringLiteral("暂停") << false;
        // Four completed focuses fill the cycle, so a long break is due instead of a short one.
        QTest::newRow("idle, long break pending")
            << Setup([](TimerEngine &e) { complete_focus(e, 4); })
            << QStringLiteral("zelmo（空闲）\n下一阶段：长时间休息") << QStringLiteral("暂停") << false;
        QTest::newRow("idle, focus pending after a break") << Setup([](TimerEngine &e) {
            e.start_short_break();
            e.force_finish_phase();
        }) << QStringLiteral("zelmo（空闲）\n下一阶段：集中精力")
                                                           << QStringLiteral("暂停") << false;
        QTest::newRow("idle after a stopped focus") << Setup([](TimerEngine &e) {
            e.start_focus();
            e.stop();
        }) << idle << QStringLiteral("暂停") << false;
        QTest::newRow("focus just started")
            << Setup([](TimerEngine &e) { e.start_focus(); })
            << QStringLiteral("zelmo（集中精力）\n剩余：25 分钟\n下一阶段：短暂休息") << QStringLiteral("暂停") << true;
        // 1500 - 60 = 1440 s, exactly 24 minutes. While paused the entry offers "继续" instead of
        // "暂停".
        QTest::newRow("focus paused at 1440 s") << Setup([](TimerEngine &e) {
            e.start_focus();
            step(e, 60);
            e.pause();
        }) << QStringLiteral("zelmo（集中精力，已暂停）\n剩余：24 分钟\n下一阶段：短暂休息")
                                                << QStringLiteral("继续") << true;
        QTest::newRow("focus resumed") << Setup([](TimerEngine &e) {
            e.start_focus();
            e.pause();
            e.resume();
        }) << QStringLiteral("zelmo（集中精力）\n剩余：25 分钟\n下一阶段：短暂休息")
                                       << QStringLiteral("暂停") << true;
        // 1500 - 1441 = 59 s. Minutes are rounded up, so the tooltip says 1 and not 0 while time
        // is left.
        QTest::newRow("last minute, 59 s left") << Setup([](TimerEngine &e) {
            e.start_focus();
            step(e, 1441);
        }) << QStringLiteral("zelmo（集中精力）\n剩余：1 分钟\n下一阶段：短暂休息")
                                                << QStringLiteral("暂停") << true;
        // Three are completed and the fourth is running, so the tooltip already names the long
        // break that follows it.
        QTest::newRow("fourth focus of the cycle") << Setup([](TimerEngine &e) {
            complete_focus(e, 3);
            e.start_focus();
        }) << QStringLiteral("zelmo（集中精力）\n剩余：25 分钟\n下一阶段：长时间休息")
                                                   << QStringLiteral("暂停") << true;
        QTest::newRow("short break") << Setup([](TimerEngine &e) { e.start_short_break(); })
                                     << QStringLiteral("zelmo（短暂休息）\n剩余：5 分钟\n下一阶段：集中精力")
                                     << QStringLiteral("暂停") << true;
        QTest::newRow("long break paused") << Setup([](TimerEngine &e) {
            e.start_long_break();
            e.pause();
        }) << QStringLiteral("zelmo（长时间休息，已暂停）\n剩余：15 分钟\n下一阶段：集中精力")
                                           << QStringLiteral("继续") << true;
    }

    void tooltip_and_pause_entry()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, tooltip);
        QFETCH(QString, pause_text);
        QFETCH(bool, pause_enabled);
        TrayController &tray = make_tray();
        // Comes before the setup, so what is compared below reached the tray through the engine's
        // signals and not through a first refresh at the end.
        tray.show();
        setup(*_engine);
        QCOMPARE(this->tooltip(), tooltip);
        // The tooltip on the icon and one built now from the current run must agree; a difference
        // would mean that the last signal did not refresh it.
        QCOMPARE(TrayControllerInternals::build_tooltip(tray, _engine->phase_run()), tooltip);
        QCOMPARE(pause_entry()->text(), pause_text);
        QCOMPARE(pause_entry()->isEnabled(), pause_enabled);
        // Five more minutes go with pausing: to a phase, running or paused.
        QCOMPARE(_tray->menu()->actions().at(FIRST_ENTRY + 2)->isEnabled(), pause_enabled);
        // Full-width punctuation, never the ASCII look-alikes.
        QVERIFY(!tooltip.contains(QLatin1Char('(')) && !tooltip.contains(QLatin1Char(':')));
        // FF08 and FF09 are the full-width brackets. Each expected tooltip has a pair around its
        // phase.
        QVERIFY(tooltip.contains(QChar(0xFF08)) && tooltip.contains(QChar(0xFF09)));
    }

    // The menu's first line says in one line what the tooltip says, and both
    // say why a phase waits, as status does.
    void state_line_and_pause_reason_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("tooltip_head");
        QTest::addColumn<QString>("state_line");
        QTest::newRow("idle") << Setup([](TimerEngine &) {}) << QStringLiteral("zelmo（空闲）")
                              << QStringLiteral("空闲，下一阶段：集中精力");
        // In the idle state the line names the phase a click would start, here the break earned by
        // one completed focus.
        QTest::newRow("idle, short break offered")
            << Setup([](TimerEngine &e) { complete_focus(e, 1); }) << QStringLiteral("zelmo（空闲）")
            << QStringLiteral("空闲，下一阶段：短暂休息");
        QTest::newRow("focus running") << Setup([](TimerEngine &e) {
            e.start_focus();
            step(e, 60);
        }) << QStringLiteral("zelmo（集中精力）")
                                       << QStringLiteral("集中精力，剩余 24 分钟");
        QTest::newRow("long break running")
            << Setup([](TimerEngine &e) { e.start_long_break(); }) << QStringLiteral("zelmo（长时间休息）")
            << QStringLiteral("长时间休息，剩余 15 分钟");
        // A pause made by the user needs no explanation, so it reads simply as paused; the next
        // three rows name their cause.
        QTest::newRow("paused by the user")
            << Setup([](TimerEngine &e) { restore_focus(e, PauseReason::user); })
            << QStringLiteral("zelmo（集中精力，已暂停）") << QStringLiteral("集中精力，已暂停，剩余 24 分钟");
        QTest::newRow("paused by a sleep") << Setup([](TimerEngine &e) { restore_focus(e, PauseReason::sleep); })
                                           << QStringLiteral("zelmo（集中精力，因电脑睡眠已暂停）")
                                           << QStringLiteral("集中精力，因电脑睡眠已暂停，剩余 24 分钟");
        QTest::newRow("paused by a lock") << Setup([](TimerEngine &e) { restore_focus(e, PauseReason::lock); })
                                          << QStringLiteral("zelmo（集中精力，因屏幕锁定已暂停）")
                                          << QStringLiteral("集中精力，因屏幕锁定已暂停，剩余 24 分钟");
        QTest::newRow("paused by a restart") << Setup([](TimerEngine &e) { restore_focus(e, PauseReason::restart); })
                                             << QStringLiteral("zelmo（集中精力，因 zelmo 重新启动已暂停）")
                                             << QStringLiteral("集中精力，因 zelmo 重新启动已暂停，剩余 24 分钟");
        // The reason goes with the pause it explains.
        QTest::newRow("resumed after a sleep") << Setup([](TimerEngine &e) {
            // Resuming must clear the stored cause as well as the pause, so both texts read like
            // those of a phase that was never interrupted.
            restore_focus(e, PauseReason::sleep);
            e.resume();
        }) << QStringLiteral("zelmo（集中精力）")
                                               << QStringLiteral("集中精力，剩余 24 分钟");
    }

    void state_line_and_pause_reason()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, tooltip_head);
        QFETCH(QString, state_line);
        TrayController &tray = make_tray();
        tray.show();
        setup(*_engine);
        // The first line carries the phase and the reason; the remaining time and next phase below
        // it are checked in other tests.
        QCOMPARE(tooltip().section(QLatin1Char('\n'), 0, 0), tooltip_head);
        QAction *state = TrayControllerInternals::state_entry(tray);
        QCOMPARE(state->text(), state_line);
        // The state line is a menu entry, so it must not take over the tooltip's line breaks.
        QVERIFY(!state->text().contains(QLatin1Char('\n')));
        // Never clickable, whatever the state enables.
        QVERIFY(!state->isEnabled());
        // The same action keeps its place at the top; refreshing changes its text and does not
        // insert another line.
        QCOMPARE(tray.menu()->actions().at(0), state);
    }

    // Today's line comes last in every state and follows the count at once,
    // also when the new day starts while nothing runs.
    void tooltip_ends_with_todays_count()
    {
        QDate day(2026, 5, 4);
        // The count asks this function for the current day. It refers to the local variable, so
        // changing the variable below moves the count to another day.
        TodayCount today(nullptr, [&day] { return day; });
        TrayController &tray = make_tray();
        tray.set_today_count(&today);
        // Connected by hand here, with the count created by this test. Without it the tray would
        // not learn of set() or add().
        connect(&today, &TodayCount::changed, &tray, &TrayController::on_today_changed);
        tray.show();
        const QString idle = QStringLiteral("zelmo（空闲）\n下一阶段：集中精力\n");
        QCOMPARE(tooltip(), idle + QStringLiteral("今天：0 个专注，0 分钟"));
        today.set(day, DailyStats(QStringLiteral("2026-05-04"), 2, 50));
        QCOMPARE(tooltip(), idle + QStringLiteral("今天：2 个专注，50 分钟"));
        _engine->start_focus();
        QCOMPARE(tooltip(),
                 QStringLiteral("zelmo（集中精力）\n剩余：25 分钟\n下一阶段：短暂休息\n今天：2 个专注，50 分钟"));
        QAction *state = TrayControllerInternals::state_entry(tray);
        QCOMPARE(state->text(), QStringLiteral("集中精力，剩余 25 分钟 · 今天：2 个专注，50 分钟"));
        // A focus of 30 minutes on the same day: 2 + 1 = 3 focuses and 50 + 30 = 80 minutes.
        today.add(SessionRecord(QStringLiteral("2026-05-04"), 30, {}, {}, QStringLiteral("2026-05-04 10:00:00"),
                                QStringLiteral("2026-05-04 10:30:00")));
        QVERIFY(tooltip().endsWith(QStringLiteral("\n今天：3 个专注，80 分钟")));
        QCOMPARE(state->text(), QStringLiteral("集中精力，剩余 25 分钟 · 今天：3 个专注，80 分钟"));
        _engine->stop();
        // The stored figures belong to the day before now, so the count answers zero without being
        // reset.
        day = day.addDays(1);
        Q_EMIT today.changed(); // what the count's midnight wake-up does
        QCOMPARE(tooltip(), idle + QStringLiteral("今天：0 个专注，0 分钟"));
        QCOMPARE(state->text(), QStringLiteral("空闲，下一阶段：集中精力 · 今天：0 个专注，0 分钟"));
    }

    void minutes_remaining_data()
    {
        // Phases travel as int and are cast back in the test.
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("remaining");
        QTest::addColumn<int>("minutes"); // -1: absent
        QTest::newRow("idle") << int(Phase::idle) << 0 << -1;
        QTest::newRow("1500 s") << int(Phase::focus) << 1500 << 25;
        // Minutes are rounded up: 1441 s is one second more than 24 minutes and gives 25, while
        // 1440 s gives 24.
        QTest::newRow("1441 s") << int(Phase::focus) << 1441 << 25;
        QTest::newRow("1440 s") << int(Phase::focus) << 1440 << 24;
        QTest::newRow("61 s") << int(Phase::short_break) << 61 << 2;
        QTest::newRow("60 s") << int(Phase::long_break) << 60 << 1;
        QTest::newRow("1 s") << int(Phase::focus) << 1 << 1;
        QTest::newRow("0 s") << int(Phase::focus) << 0 << 0;
        // A remainder below zero gives 0 minutes, which still differs from idle, where there is no
        // number at all.
        QTest::newRow("negative clamps to 0") << int(Phase::focus) << -5 << 0;
    }

    void minutes_remaining()
    {
        QFETCH(int, phase);
        QFETCH(int, remaining);
        QFETCH(int, minutes);
        // The total is 1500 in every row, for breaks as well; the expected minutes depend on the
        // phase and the remainder alone.
        const PhaseRun run(Phase(phase), 1500, remaining, std::nullopt);
        // Turns the -1 of the table into an empty optional.
        const std::optional<int> want = minutes < 0 ? std::nullopt : std::optional<int>(minutes);
        QCOMPARE(_minutes_remaining(run), want);
    }

    // A language switch redoes all ten entries and the tooltip, keeping "Resume".
    void language_switch_retranslates_everything()
    {
        TrayController &tray = make_tray();
        tray.show();
        _engine->start_focus();
        step(*_engine, 60);
        _engine->pause();

        // The same ten entries get new texts; none is made anew.
        const QList<QAction *> entries = tray.menu()->actions();
        // Changes the translator only. The tray's texts follow at the signal emitted below, so the
        // probe can be set up in between.
        Translator::switch_language(QStringLiteral("en"));
        RedrawProbe probe(*_engine, tray);
        emit _engine->language_changed(QStringLiteral("en"));
        QCOMPARE(tray.menu()->actions(), entries);

        // The icon has no words: only the tooltip and the entries change.
        QCOMPARE(probe.take_signals(), QStringList());
        QCOMPARE(entry_texts(*tray.menu()),
                 (QStringList{QStringLiteral("Stop timer"), QStringLiteral("Resume"), QStringLiteral("5 more minutes"),
                              QStringLiteral("-"), QStringLiteral("Start focus"), QStringLiteral("Start short break"),
                              QStringLiteral("Start long break"), QStringLiteral("-"),
                              QStringLiteral("Restart the cycle"), QStringLiteral("-"), QStringLiteral("Open history"),
                              QStringLiteral("Settings..."), QStringLiteral("-"), QStringLiteral("Quit")}));
        // New texts must not disturb the state: the phase is paused, so the entry stays enabled
        // and reads "Resume", not "Pause".
        QVERIFY(pause_entry()->isEnabled());
        QCOMPARE(tooltip(), QStringLiteral("Zelmo (Focus, paused)\nLeft: 24 min\nUp next: Short break"));
        QCOMPARE(TrayControllerInternals::state_entry(tray)->text(), QStringLiteral("Focus, paused, 24 min left"));
        QCOMPARE(_phase_label(Phase::long_break), QStringLiteral("Long break"));

        // A later refresh by the engine must also use the new language, not texts kept from before
        // the switch.
        _engine->stop();
        QCOMPARE(tooltip(), QStringLiteral("Zelmo (Idle)\nUp next: Focus"));
        QCOMPARE(TrayControllerInternals::state_entry(tray)->text(), QStringLiteral("Idle, up next: Focus"));
        QCOMPARE(pause_entry()->text(), QStringLiteral("Pause"));
        QVERIFY(!pause_entry()->isEnabled());

        Translator::switch_language(QStringLiteral("zh"));
        // Called directly, without the signal, to cover the second way into the same update. The
        // fixture folder has no zh.json, so the source texts return.
        tray.retranslate_ui();
        QCOMPARE(entry_texts(*tray.menu()), CHINESE_MENU);
        QCOMPARE(tooltip(), QStringLiteral("zelmo（空闲）\n下一阶段：集中精力"));
        QVERIFY(!pause_entry()->isEnabled());
    }

    // tick and phase_changed draw the run they carry, not one asked of the engine.
    void draws_the_run_a_signal_carries()
    {
        TrayController &tray = make_tray();
        tray.show();
        // The engine itself stays idle. A controller that asked it for the run would draw the idle
        // icon instead of the 120 s = 2 minutes carried here.
        emit _engine->phase_changed(PhaseRun(Phase::short_break, 300, 120, _now_local()));
        QCOMPARE(image_of(tray.tray_icon()->icon()), drawn(2, Phase::short_break, false));
        QVERIFY2(tooltip().startsWith(QStringLiteral("zelmo（短暂休息）\n剩余：2 分钟\n")), qPrintable(tooltip()));
        // The second signal brings 60 s, so the picture must go from 2 to 1 although the engine
        // has not moved.
        emit _engine->tick(PhaseRun(Phase::short_break, 300, 60, _now_local()));
        QCOMPARE(image_of(tray.tray_icon()->icon()), drawn(1, Phase::short_break, false));
    }

    // A change of durations during a phase shows the new next phase at once.
    void tooltip_follows_a_config_change()
    {
        TrayController &tray = make_tray();
        tray.show();
        _engine->start_focus();
        step(*_engine, 30);
        // 1500 - 30 = 1470 s is rounded up, so 25 minutes are still shown.
        const QString head = QStringLiteral("zelmo（集中精力）\n剩余：25 分钟\n下一阶段：");
        // An empty field leaves its setting as it is. The last one is the number of focuses before
        // a long break; at 1 the running focus is already followed by one.
        _engine->update_config({{}, {}, {}, 1});
        QCOMPARE(tooltip(), head + QStringLiteral("长时间休息"));
        _engine->pause();
        // The same setting changed during a pause: the next phase is updated and the tooltip keeps
        // saying that it is paused.
        _engine->update_config({{}, {}, {}, 4});
        QCOMPARE(tooltip(), QStringLiteral("zelmo（集中精力，已暂停）\n剩余：25 分钟\n下一阶段：短暂休息"));
        _engine->resume();
        // A new length for the short break changes neither the remaining time of the focus nor the
        // name of the next phase.
        _engine->update_config({{}, 3, {}, {}});
        QCOMPARE(tooltip(), head + QStringLiteral("短暂休息"));
    }

    void phase_labels()
    {
        QCOMPARE(_phase_label(Phase::focus), QStringLiteral("集中精力"));
        QCOMPARE(_phase_label(Phase::short_break), QStringLiteral("短暂休息"));
        QCOMPARE(_phase_label(Phase::long_break), QStringLiteral("长时间休息"));
        QCOMPARE(_phase_label(Phase::idle), QStringLiteral("空闲"));
        // A value outside the enumeration gets the idle label instead of an empty text.
        QCOMPARE(_phase_label(Phase(42)), QStringLiteral("空闲"));
    }

    // Over a whole 25-minute focus phase the ticks redraw once per whole
    // minute, the last one at 0; the end then draws the idle icon once.
    void redraws_over_a_whole_focus_phase()
    {
        TrayController &tray = make_tray();
        tray.show();
        // Made after show(), so the first refresh is not counted among the redraws.
        RedrawProbe probe(*_engine, tray);

        _engine->start_focus();
        auto start = probe.take();
        // Starting a phase sends several signals at most one of which may redraw the icon.
        QCOMPARE(start.size(), 1);
        QCOMPARE(start[0].signal, QStringLiteral("phase_changed"));
        QCOMPARE(start[0].image, drawn(25, Phase::focus, false));

        QList<int> redraw_steps;
        QStringList redraw_signals;
        for (int i = 1; i <= 1500; ++i) {
            step(*_engine);
            // Usually empty, as most seconds leave the minute unchanged. The very last step
            // returns two redraws, which are then checked in order.
            for (const auto &r : probe.take()) {
                redraw_steps << i;
                redraw_signals << r.signal;
                const int remaining = 1500 - i;
                if (r.signal == QLatin1String("tick")) {
                    // The same rounding up as in the controller. A redraw is due only where it
                    // changes, at whole minutes: after 60 steps 1440 s are left and 24 appears.
                    const int minutes = (remaining + 59) / 60;
                    QCOMPARE(remaining % 60, 0);
                    QVERIFY2(r.tooltip.contains(QStringLiteral("剩余：%1 分钟").arg(minutes)), qPrintable(r.tooltip));
                    // Pictures are compared at the first change, the last minute and zero; for the
                    // minutes between, the tooltip has to do.
                    if (minutes == 24 || minutes == 1 || minutes == 0)
                        QCOMPARE(r.image, drawn(minutes, Phase::focus, false));
                } else {
                    QCOMPARE(r.signal, QStringLiteral("phase_changed"));
                    QCOMPARE(r.image, drawn(std::nullopt, Phase::idle, false));
                    // By the time the idle icon is seen, the tooltip must already name the break
                    // earned by this focus.
                    QCOMPARE(r.tooltip, QStringLiteral("zelmo（空闲）\n下一阶段：短暂休息"));
                }
            }
        }

        QList<int> want_steps;
        for (int i = 60; i <= 1500; i += 60)
            want_steps << i;
        // Step 1500 appears twice: first the tick that draws 0, then the change to idle. That
        // makes 25 + 1 = 26 redraws.
        want_steps << 1500;
        QCOMPARE(redraw_steps, want_steps);
        QCOMPARE(redraw_signals.count(QStringLiteral("tick")), 25);
        // What follows the 25 ticks must be this single redraw, so the other signals at the end of
        // a phase draw nothing more.
        QCOMPARE(redraw_signals.mid(25), QStringList{QStringLiteral("phase_changed")});
        QVERIFY(!pause_entry()->isEnabled());
    }

    void forced_redraws_data()
    {
        // The setup runs before the probe exists, the action after it. The third column names the
        // signals at which the icon was seen to change, in order.
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Setup>("action");
        QTest::addColumn<QStringList>("redraws");
        const Setup nothing = [](TimerEngine &) {};
        const Setup focus = [](TimerEngine &e) { e.start_focus(); };
        const Setup paused_focus = [](TimerEngine &e) {
            e.start_focus();
            e.pause();
        };
        // Idle with a short break on offer, as a stopped break leaves it. Stopping once more
        // discards the offer.
        const Setup short_pending = [](TimerEngine &e) {
            e.start_short_break();
            e.stop();
        };
        const auto list = [](std::initializer_list<const char *> names) {
            QStringList l;
            for (const char *n : names)
                l << QLatin1String(n);
            return l;
        };

        QTest::newRow("start from idle") << nothing << focus << list({"phase_changed"});
        QTest::newRow("pause") << focus << Setup([](TimerEngine &e) { e.pause(); }) << list({"paused_changed"});
        QTest::newRow("resume") << paused_focus << Setup([](TimerEngine &e) { e.resume(); })
                                << list({"paused_changed"});
        QTest::newRow("stop running") << focus << Setup([](TimerEngine &e) { e.stop(); }) << list({"stopped"});
        QTest::newRow("stop paused") << paused_focus << Setup([](TimerEngine &e) { e.stop(); }) << list({"stopped"});
        // The idle icon does not show which phase is next, so losing the offer alters only the
        // tooltip.
        QTest::newRow("discard pending: the tooltip alone changes")
            << short_pending << Setup([](TimerEngine &e) { e.stop(); }) << QStringList();
        // The new focus starts at 25 minutes again and the old one still showed 25, so the picture
        // is the same.
        QTest::newRow("restart same phase") << focus << focus << QStringList();
        // The change shows up at paused_changed, the first signal to reach the probe after the
        // redraw; the phase_changed that goes with the switch finds the icon up to date.
        QTest::newRow("switch while paused")
            << paused_focus << Setup([](TimerEngine &e) { e.start_short_break(); }) << list({"paused_changed"});
        // The last second's 0, then idle: the phase end's other signals change nothing shown.
        QTest::newRow("force finish") << focus << Setup([](TimerEngine &e) { e.force_finish_phase(); })
                                      << list({"tick", "phase_changed"});
        // As in the row above the last second draws 0, but the idle icon is already there at
        // paused_changed, since the pause ends along with the phase.
        QTest::newRow("force finish while paused")
            << paused_focus << Setup([](TimerEngine &e) { e.force_finish_phase(); })
            << list({"tick", "paused_changed"});
        // The running focus shrinks from 25 to 20 minutes and the icon shows the new number
        // without waiting for the next second.
        QTest::newRow("shorter phase redraws its minutes") << focus << Setup([](TimerEngine &e) {
            e.update_config({20, {}, {}, {}});
        }) << list({"tick"});
        QTest::newRow("a long break after every focus: the tooltip alone changes")
            << focus << Setup([](TimerEngine &e) {
                   e.update_config({{}, {}, {}, 1});
               })
            << QStringList();
        QTest::newRow("same minutes draw nothing") << focus << Setup([](TimerEngine &e) {
            e.update_config({{}, 9, {}, {}});
        }) << QStringList();
        // 1499 s left is still rounded up to 25.
        QTest::newRow("second within the minute draws nothing")
            << focus << Setup([](TimerEngine &e) { step(e); }) << QStringList();
        QTest::newRow("language switch: the tooltip alone changes")
            << focus << Setup([](TimerEngine &e) { emit e.language_changed(QStringLiteral("zh")); }) << QStringList();
        // Without a running phase or an offer, these calls have nothing to act on.
        QTest::newRow("ignored operations draw nothing") << nothing << Setup([](TimerEngine &e) {
            e.pause();
            e.resume();
            e.toggle_pause();
            e.start_pending();
            e.stop();
        }) << QStringList();
    }

    // The icon is drawn once per change of what it shows, at the first signal
    // that changes it; the tooltip is current after every signal.
    void forced_redraws()
    {
        QFETCH(Setup, setup);
        QFETCH(Setup, action);
        QFETCH(QStringList, redraws);
        TrayController &tray = make_tray();
        tray.show();
        setup(*_engine);
        // Made after the setup, so only redraws caused by the action are listed.
        RedrawProbe probe(*_engine, tray);
        action(*_engine);
        QCOMPARE(probe.take_signals(), redraws);
        // However few redraws there were, the final icon must match the engine's state; this
        // catches a redraw wrongly left out.
        QCOMPARE(image_of(tray.tray_icon()->icon()),
                 drawn(_minutes_remaining(_engine->phase_run()), _engine->phase(), _engine->is_paused()));
        QCOMPARE(tooltip(), TrayControllerInternals::build_tooltip(tray, _engine->phase_run()));
    }

    void left_click_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<int>("reason");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<int>("remaining");

        const int trigger = QSystemTrayIcon::Trigger;
        const int dbl = QSystemTrayIcon::DoubleClick;
        // The underscore avoids a clash with "linux", which GCC predefines as a macro in its GNU
        // modes.
        const QString linux_ = QStringLiteral("linux");
        const Setup nothing = [](TimerEngine &) {};
        // 300 - 10 = 290 s left, so a click that restarted the break instead of pausing it would
        // show as 300.
        const Setup running = [](TimerEngine &e) {
            e.start_short_break();
            step(e, 10);
        };
        const Setup paused = [](TimerEngine &e) {
            e.start_short_break();
            step(e, 10);
            e.pause();
        };
        QTest::newRow("idle starts a focus") << linux_ << trigger << nothing << int(Phase::focus) << false << 1500;
        QTest::newRow("pending short break starts it")
            << linux_ << trigger << Setup([](TimerEngine &e) { complete_focus(e, 1); }) << int(Phase::short_break)
            << false << 300;
        QTest::newRow("pending long break starts it")
            << linux_ << trigger << Setup([](TimerEngine &e) { complete_focus(e, 4); }) << int(Phase::long_break)
            << false << 900;
        // Five seconds had passed, but the break starts over with its full 900 s and does not go
        // on at 895. The double click here has no click before it, so it acts like a single one.
        QTest::newRow("stopped break starts again") << linux_ << dbl << Setup([](TimerEngine &e) {
            e.start_long_break();
            step(e, 5);
            e.stop();
        }) << int(Phase::long_break) << false << 900;
        QTest::newRow("running pauses") << linux_ << trigger << running << int(Phase::short_break) << true << 290;
        QTest::newRow("paused resumes") << linux_ << trigger << paused << int(Phase::short_break) << false << 290;
        QTest::newRow("double click pauses") << linux_ << dbl << running << int(Phase::short_break) << true << 290;
        QTest::newRow("windows: click starts")
            << QStringLiteral("windows") << trigger << nothing << int(Phase::focus) << false << 1500;
        QTest::newRow("darwin: click pauses")
            << QStringLiteral("darwin") << trigger << running << int(Phase::short_break) << true << 290;
        QTest::newRow("darwin: double click resumes")
            << QStringLiteral("darwin") << dbl << paused << int(Phase::short_break) << false << 290;
    }

    // A click starts what is offered, or pauses and resumes; it never stops or switches.
    void left_click()
    {
        QFETCH(QString, system);
        QFETCH(int, reason);
        QFETCH(Setup, setup);
        QFETCH(int, phase);
        QFETCH(bool, paused);
        QFETCH(int, remaining);
        TrayController &tray = make_tray(system);
        // Stands in for opening the menu, so a left click that wrongly leads there fails the test
        // instead of waiting for a user.
        TrayControllerInternals::set_menu_exec(tray, [](QMenu &, const QPoint &) { QFAIL("menu opened"); });
        setup(*_engine);
        // Emitted by hand in place of the desktop, which reports clicks through this signal.
        emit tray.tray_icon()->activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(_engine->phase(), Phase(phase));
        QCOMPARE(_engine->is_paused(), paused);
        QCOMPARE(_engine->phase_run().remaining_seconds(), remaining);
        // Starting the offered phase uses the offer up; none may remain behind the running phase.
        QVERIFY(!_engine->pending_phase());
    }

    void double_click_acts_once_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QList<int>>("reasons");
        // Milliseconds after the first event, one for each entry of the reasons.
        QTest::addColumn<QList<int>>("at_ms");
        QTest::addColumn<bool>("paused"); // one action starts a focus, a second pauses it
        const int trigger = QSystemTrayIcon::Trigger;
        const int dbl = QSystemTrayIcon::DoubleClick;
        // Taken from the platform's settings rather than fixed, so the row that exceeds it holds
        // on any desktop.
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        const QString linux_ = QStringLiteral("linux");
        // The click starts the focus and the double click 150 ms later belongs to it, so nothing
        // is paused. The following rows cover the reverse order and other systems.
        QTest::newRow("trigger, then double click")
            << linux_ << QList<int>{trigger, dbl} << QList<int>{0, 150} << false;
        QTest::newRow("double click, then trigger")
            << linux_ << QList<int>{dbl, trigger} << QList<int>{0, 150} << false;
        QTest::newRow("darwin: trigger, then double click")
            << QStringLiteral("darwin") << QList<int>{trigger, dbl} << QList<int>{0, 150} << false;
        QTest::newRow("windows: double click, then trigger")
            << QStringLiteral("windows") << QList<int>{dbl, trigger} << QList<int>{0, 0} << false;
        // Two plain clicks are two actions however close they are: the first starts, the second
        // pauses.
        QTest::newRow("two single clicks") << linux_ << QList<int>{trigger, trigger} << QList<int>{0, 150} << true;
        // One millisecond past the interval the double click counts as separate, so it pauses the
        // focus.
        QTest::newRow("double click after the interval")
            << linux_ << QList<int>{trigger, dbl} << QList<int>{0, interval + 1} << true;
        // The double click at 150 is taken up by the first click, which completes the pair. The
        // click at 300 is then new and pauses, although it comes soon after a double click.
        QTest::newRow("a click after a double click acts")
            << linux_ << QList<int>{trigger, dbl, trigger} << QList<int>{0, 150, 300} << true;
    }

    // A double click starts a phase once instead of starting and pausing it.
    void double_click_acts_once()
    {
        QFETCH(QString, system);
        QFETCH(QList<int>, reasons);
        QFETCH(QList<int>, at_ms);
        QFETCH(bool, paused);
        TrayController &tray = make_tray(system);
        qint64 now = 5000;
        // The controller reads this variable as its clock, so the time between clicks is exact and
        // the test needs no waiting.
        TrayControllerInternals::set_clock_ms(tray, [&now] { return now; });
        for (int i = 0; i < reasons.size(); ++i) {
            now = 5000 + at_ms.at(i);
            emit tray.tray_icon()->activated(QSystemTrayIcon::ActivationReason(reasons.at(i)));
        }
        QCOMPARE(_engine->phase(), Phase::focus);
        QCOMPARE(_engine->is_paused(), paused);
        // The public click acts on its own, whatever the icon reported before.
        tray.left_click();
        // No time has passed since the last event, and still the call toggles: the double-click
        // rule applies to the icon's reports, not to left_click().
        QCOMPARE(_engine->is_paused(), !paused);
    }

    void other_activations_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("opens_menu");
        const QStringList systems = {QStringLiteral("linux"), QStringLiteral("windows"), QStringLiteral("darwin")};
        for (const QString &system : systems) {
            const bool mac = system == QLatin1String("darwin");
            // The context click opens the menu through the controller on macOS only; on the other
            // systems the menu is attached to the icon and Qt shows it.
            QTest::addRow("%s: context", qPrintable(system)) << system << int(QSystemTrayIcon::Context) << mac;
            QTest::addRow("%s: middle click", qPrintable(system))
                << system << int(QSystemTrayIcon::MiddleClick) << false;
            QTest::addRow("%s: unknown", qPrintable(system)) << system << int(QSystemTrayIcon::Unknown) << false;
        }
    }

    // A right click never reaches the left-click action; only macOS opens the menu itself.
    void other_activations()
    {
        QFETCH(QString, system);
        QFETCH(int, reason);
        QFETCH(bool, opens_menu);
        TrayController &tray = make_tray(system);
        int opened = 0;
        TrayControllerInternals::set_menu_exec(tray, [&opened](QMenu &, const QPoint &) { ++opened; });
        // Keeps the test from bringing the real application to the front. The menu must open
        // although activation reports failure.
        platform::appkit().activate_ignoring_other_apps = [] { return false; };

        QSignalSpy changed(_engine.get(), &TimerEngine::phase_changed);
        emit tray.tray_icon()->activated(QSystemTrayIcon::ActivationReason(reason));
        // In the idle state a click taken for a left click would start a focus.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(_engine->phase(), Phase::idle);

        _engine->start_focus();
        emit tray.tray_icon()->activated(QSystemTrayIcon::ActivationReason(reason));
        // The second activation comes during a phase, where a click taken for a left click would
        // pause it.
        QVERIFY(_engine->is_running());
        // One opening per activation: one while idle and one during the focus.
        QCOMPARE(opened, opens_menu ? 2 : 0);
    }

    void macos_context_menu_data()
    {
        // 0: succeeds, 1: fails, 2: no bridge, 3: AppKit out of reach
        QTest::addColumn<int>("activation");
        QTest::newRow("activation succeeds") << 0;
        QTest::newRow("activation fails") << 1;
        QTest::newRow("no bridge to AppKit") << 2;
        QTest::newRow("AppKit out of reach") << 3;
    }

    // Activate, let pending events run, then open the menu at the pointer.
    void macos_context_menu()
    {
        QFETCH(int, activation);
        TrayController &tray = make_tray(QStringLiteral("darwin"));
        QStringList order;
        switch (activation) {
        case 0:
            platform::appkit().activate_ignoring_other_apps = [&order] {
                order << QStringLiteral("activate");
                return true;
            };
            break;
        case 1:
            platform::appkit().activate_ignoring_other_apps = [&order] {
                order << QStringLiteral("activate");
                return false;
            };
            break;
        case 2:
            // An empty hook must be noticed before it is called; the menu opens all the same.
            platform::appkit().activate_ignoring_other_apps = nullptr;
            break;
        default:
            // How the layer reports an AppKit it cannot reach: false, nothing done.
            platform::appkit().activate_ignoring_other_apps = [] { return false; };
            break;
        }
        QPointer<QMenu> shown;
        QPoint shown_at(-1, -1);
        // Replaces the real opening, which would block until the menu is closed, and notes when,
        // what and where.
        TrayControllerInternals::set_menu_exec(tray, [&](QMenu &menu, const QPoint &pos) {
            order << QStringLiteral("exec");
            shown = &menu;
            shown_at = pos;
        });
        QObject pending; // drops the queued call should it outlive this test
        // Posted before the click and run only when events are processed. It lands before "exec"
        // in the list only if the controller lets the event loop run before it opens the menu.
        QMetaObject::invokeMethod(
            &pending, [&order] { order << QStringLiteral("pending event"); }, Qt::QueuedConnection);

        emit tray.tray_icon()->activated(QSystemTrayIcon::Context);

        QStringList want;
        // Only the first two cases record their call; the others leave no trace in the list.
        if (activation <= 1)
            want << QStringLiteral("activate");
        want << QStringLiteral("pending event") << QStringLiteral("exec");
        // The order is the same whether activation succeeded, failed or was not possible.
        QCOMPARE(order, want);
        QCOMPARE(shown.data(), tray.menu());
        QCOMPARE(shown_at, QCursor::pos());
        QCOMPARE(_engine->phase(), Phase::idle);
    }

    void show_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<bool>("deferred");
        QTest::newRow("linux") << QStringLiteral("linux") << false;
        QTest::newRow("windows") << QStringLiteral("windows") << false;
        QTest::newRow("darwin") << QStringLiteral("darwin") << true;
    }

    // On macOS the first refresh waits for one turn of the event loop.
    void show()
    {
        QFETCH(QString, system);
        QFETCH(bool, deferred);
        TrayController &tray = make_tray(system);
        const QString idle = QStringLiteral("zelmo（空闲）\n下一阶段：集中精力");
        QCOMPARE(pause_entry()->text(), QStringLiteral("暂停"));
        // Before the first refresh the entry is still enabled, which makes the change to disabled
        // below a sign that the refresh took place.
        QVERIFY(pause_entry()->isEnabled());

        RedrawProbe probe(*_engine, tray);
        const qint64 before = tray.tray_icon()->icon().cacheKey();
        tray.show();
        QVERIFY(tray.tray_icon()->isVisible());
        if (deferred) {
            // The icon is visible already, but tooltip, entry and picture are those from
            // construction until the queued refresh runs.
            QCOMPARE(tooltip(), QStringLiteral("zelmo"));
            QVERIFY(pause_entry()->isEnabled());
            QCOMPARE(tray.tray_icon()->icon().cacheKey(), before);
            // One turn of the event loop, which runs the waiting refresh.
            QCoreApplication::processEvents();
        }
        QCOMPARE(tooltip(), idle);
        QVERIFY(!pause_entry()->isEnabled());
        // The menu bar is given the icon again; elsewhere the idle icon drawn at the start stays.
        QCOMPARE(tray.tray_icon()->icon().cacheKey() != before, deferred);

        tray.hide();
        QVERIFY(!tray.tray_icon()->isVisible());
    }

    // The balloon goes through the tray icon; without a tray host it is silently dropped.
    void show_message_is_harmless_without_a_tray()
    {
        TrayController &tray = make_tray();
        tray.show();
        tray.show_message(QStringLiteral("标题"), QStringLiteral("消息"));
        // The message must not replace or clear the tooltip, which belongs to the same tray icon.
        QCOMPARE(tooltip(), QStringLiteral("zelmo（空闲）\n下一阶段：集中精力"));
    }
};

// Creates the application object before the tests run; the menu is a widget and needs a
// QApplication.
QTEST_MAIN(TestTrayController)
#include "tst_tray_controller.moc"
