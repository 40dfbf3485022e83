// SPDX-License-Identifier: MIT
// The Windows lock listener, told of session changes as Windows tells it:
// WM_WTSSESSION_CHANGE sent to its message-only window.

#include <QSignalSpy>
#include <QTest>

#include "zelmo_app/platform/screen_lock.h"

#include <windows.h>
#include <wtsapi32.h>

using namespace zelmo;

class TestScreenLockWin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void session_changes_data();
    void session_changes();
    void a_message_after_the_end_reaches_no_one();
};

namespace {

// This process's own: a zelmo or another test running beside it has one of the same class.
HWND listener_window()
{
    HWND window = nullptr;
    while ((window = FindWindowExW(HWND_MESSAGE, window, L"ZelmoSessionLock", nullptr))) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId())
            return window;
    }
    return nullptr;
}

} // namespace

void TestScreenLockWin::session_changes_data()
{
    QTest::addColumn<QList<int>>("changes");
    QTest::addColumn<QList<bool>>("reported");

    QTest::newRow("lock, unlock") << QList<int>{WTS_SESSION_LOCK, WTS_SESSION_UNLOCK} << QList<bool>{true, false};
    // Other session events say nothing of the screen.
    QTest::newRow("log-on, remote, console")
        << QList<int>{WTS_SESSION_LOGON, WTS_REMOTE_CONNECT, WTS_CONSOLE_DISCONNECT} << QList<bool>{};
    QTest::newRow("lock amid others")
        << QList<int>{WTS_CONSOLE_CONNECT, WTS_SESSION_LOCK, WTS_SESSION_REMOTE_CONTROL, WTS_SESSION_UNLOCK}
        << QList<bool>{true, false};
}

void TestScreenLockWin::session_changes()
{
    QFETCH(QList<int>, changes);
    QFETCH(QList<bool>, reported);

    const std::unique_ptr<platform::ScreenLockSource> source = platform::make_screen_lock_source();
    QSignalSpy spy(source.get(), &platform::ScreenLockSource::locked_changed);
    const HWND window = listener_window();
    QVERIFY(window);
    for (const int change : changes)
        SendMessageW(window, WM_WTSSESSION_CHANGE, WPARAM(change), LPARAM(WTSGetActiveConsoleSessionId()));

    QList<bool> seen;
    for (const QList<QVariant> &args : std::as_const(spy))
        seen.append(args.at(0).toBool());
    QCOMPARE(seen, reported);
}

void TestScreenLockWin::a_message_after_the_end_reaches_no_one()
{
    platform::make_screen_lock_source().reset();
    // Its window went with it: nothing is left to receive, or to crash on, a late change.
    QVERIFY(!listener_window());
}

QTEST_GUILESS_MAIN(TestScreenLockWin)
#include "tst_screen_lock_win.moc"
