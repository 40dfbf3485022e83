// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "zelmo_app/ui/phase_end_window.h"

using namespace zelmo;

namespace {

using Keys = QList<QPair<int, Qt::KeyboardModifiers>>;

} // namespace

// The alias keeps the comma in QPair out of the macro, which would otherwise read it as two
// arguments. The macro has to sit at global scope, and it lets QVariant carry the key lists that
// the data table stores.
Q_DECLARE_METATYPE(Keys)

class TestPhaseEndWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shown_without_activation_yet_reachable();
    void keys_once_the_user_goes_to_it_data();
    void keys_once_the_user_goes_to_it();
    void each_phase_end_starts_without_the_button_focused();

private:
    // Presents the window and activates it, as a user who goes to it does.
    static void present_and_go_to(PhaseEndWindow &window, int &runs);
    // Each key to whichever widget has the focus, as the platform delivers it.
    static void press(PhaseEndWindow &window, const Keys &keys);
};

void TestPhaseEndWindow::present_and_go_to(PhaseEndWindow &window, int &runs)
{
    // The callback holds a reference to the caller's counter, so that counter must still exist
    // whenever the button can run it.
    window.present(QStringLiteral("第1/4次集中精力"), QStringLiteral("下一阶段：短暂休息"),
                   QStringLiteral("开始短暂休息"), [&runs] { ++runs; });
    QVERIFY(window.isVisible());
    // Showing the window does not activate it, so activation is requested here and waited for, as
    // the window system may grant it later.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

void TestPhaseEndWindow::press(PhaseEndWindow &window, const Keys &keys)
{
    for (const auto &[key, modifiers] : keys) {
        // Looked up again for each key because a key can move the focus. With Tab then Space, Tab
        // goes to the window while nothing has the focus, and Space then goes to the button.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }
}

void TestPhaseEndWindow::shown_without_activation_yet_reachable()
{
    PhaseEndWindow window;
    // Not WindowDoesNotAcceptFocus: that would keep away a user who goes to it too.
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(window.testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(window.button()->focusPolicy() & Qt::TabFocus);
    // In a QDialog, a default or auto-default button answers Enter even without the focus.
    QVERIFY(!window.button()->autoDefault());
    QVERIFY(!window.button()->isDefault());
}

void TestPhaseEndWindow::keys_once_the_user_goes_to_it_data()
{
    // Names and types here must match the QFETCH calls; visible and runs are the state expected
    // after the last key.
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("runs");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("Esc closes") << Keys{{Qt::Key_Escape, none}} << false << 0;
    QTest::newRow("a stray Enter does nothing") << Keys{{Qt::Key_Return, none}} << true << 0;
    QTest::newRow("a stray keypad Enter does nothing") << Keys{{Qt::Key_Enter, Qt::KeypadModifier}} << true << 0;
    QTest::newRow("a stray Space does nothing") << Keys{{Qt::Key_Space, none}} << true << 0;
    // Starting leaves the window visible: a click runs the callback, which here only counts.
    QTest::newRow("Tab, Space starts") << Keys{{Qt::Key_Tab, none}, {Qt::Key_Space, none}} << true << 1;
    QTest::newRow("Tab, Enter starts") << Keys{{Qt::Key_Tab, none}, {Qt::Key_Return, none}} << true << 1;
    QTest::newRow("Tab, keypad Enter starts")
        << Keys{{Qt::Key_Tab, none}, {Qt::Key_Enter, Qt::KeypadModifier}} << true << 1;
    // Escape reaches the button first here, and must still close the window.
    QTest::newRow("Tab, Esc closes") << Keys{{Qt::Key_Tab, none}, {Qt::Key_Escape, none}} << false << 0;
}

void TestPhaseEndWindow::keys_once_the_user_goes_to_it()
{
    QFETCH(Keys, keys);
    QFETCH(bool, visible);
    QFETCH(int, runs);
    PhaseEndWindow window;
    int ran = 0;
    present_and_go_to(window, ran);
    // The stray-key rows depend on this: a focused button would take Space as a click.
    QVERIFY(!window.button()->hasFocus());

    press(window, keys);
    QCOMPARE(window.isVisible(), visible);
    QCOMPARE(ran, runs);
}

void TestPhaseEndWindow::each_phase_end_starts_without_the_button_focused()
{
    PhaseEndWindow window;
    int ran = 0;
    present_and_go_to(window, ran);
    press(window, {{Qt::Key_Tab, Qt::NoModifier}});
    QVERIFY(window.button()->hasFocus());
    // The same window is presented again, so focus left on the button by Tab would show up below.
    window.withdraw();

    // The next phase end: the Enter meant for another program starts nothing.
    present_and_go_to(window, ran);
    press(window, {{Qt::Key_Return, Qt::NoModifier}});
    QCOMPARE(ran, 0);
    QVERIFY(window.isVisible());
}

QTEST_MAIN(TestPhaseEndWindow)
#include "tst_phase_end_window.moc"
