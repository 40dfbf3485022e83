// SPDX-License-Identifier: MIT
// The toast activator's class object as Windows meets it: found through COM by
// its class id for a local server, made by its factory, and called with a
// toast's arguments. The same process stands in for Windows' notification
// service, which calls from a process of its own.

#include <QTest>
#include <QThread>

#include "zelmo_app/platform/windows_services.h"

#include <windows.h>
#include <objbase.h>

#include <string>

using namespace zelmo;

// INotificationActivationCallback, as Windows calls it. Not in an anonymous
// namespace: GCC would see no class of this file implement it and take every
// call through it for unreachable.
namespace activator_client {

const IID IID_CALLBACK = {0x53e31837, 0x6600, 0x4a81, {0x93, 0x95, 0x75, 0xcf, 0xfe, 0x74, 0x6f, 0x94}};
struct InputData
{
    LPCWSTR key;
    LPCWSTR value;
};
struct ActivationCallback : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Activate(LPCWSTR app_id, LPCWSTR arguments, const InputData *data,
                                               ULONG count) = 0;
};
} // namespace activator_client
using activator_client::ActivationCallback;
using activator_client::IID_CALLBACK;

namespace {

CLSID activator_clsid()
{
    CLSID clsid{};
    const QString text = QString::fromLatin1(platform::TOAST_ACTIVATOR_CLSID);
    CLSIDFromString(reinterpret_cast<LPCOLESTR>(text.utf16()), &clsid);
    return clsid;
}

// The callback object, as Windows gets it for a click; null when COM has none.
ActivationCallback *activator()
{
    IClassFactory *factory = nullptr;
    if (FAILED(CoGetClassObject(activator_clsid(), CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                                reinterpret_cast<void **>(&factory))))
        return nullptr;
    ActivationCallback *callback = nullptr;
    const HRESULT made = factory->CreateInstance(nullptr, IID_CALLBACK, reinterpret_cast<void **>(&callback));
    factory->Release();
    return SUCCEEDED(made) ? callback : nullptr;
}

} // namespace

class TestToastActivatorWin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void a_click_reaches_the_callback_on_the_gui_thread();
    void the_registration_is_written_and_read_back();
};

std::wstring activator_key()
{
    return L"Software\\Classes\\CLSID\\" + QString::fromLatin1(platform::TOAST_ACTIVATOR_CLSID).toStdWString();
}

void TestToastActivatorWin::initTestCase()
{
    // The GUI thread's apartment, as Qt's Windows platform makes it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // A registration a zelmo left in this prefix would have COM start that
    // zelmo rather than look in this process.
    RegDeleteTreeW(HKEY_CURRENT_USER, activator_key().c_str());
}

void TestToastActivatorWin::a_click_reaches_the_callback_on_the_gui_thread()
{
    platform::WindowsServices &services = platform::windows_services();
    QStringList received;
    QVERIFY(services.register_toast_activator([&received](const QString &arguments) {
        QVERIFY(QThread::currentThread() == qApp->thread());
        received << arguments;
    }));
    ActivationCallback *callback = activator();
    QVERIFY(callback);
    // The factory makes only the callback, and only unaggregated.
    IClassFactory *factory = nullptr;
    QVERIFY(SUCCEEDED(CoGetClassObject(activator_clsid(), CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                                       reinterpret_cast<void **>(&factory))));
    void *other = nullptr;
    QCOMPARE(factory->CreateInstance(nullptr, IID_IDispatch, &other), E_NOINTERFACE);
    QCOMPARE(factory->CreateInstance(callback, IID_CALLBACK, &other), CLASS_E_NOAGGREGATION);
    factory->Release();

    QCOMPARE(callback->Activate(L"ZelmoApp", L"start-short-break", nullptr, 0), S_OK);
    // Not inside the call: the phase starts once the loop turns.
    QVERIFY(received.isEmpty());
    QTRY_COMPARE(received, QStringList{QStringLiteral("start-short-break")});
    QCOMPARE(callback->Activate(L"ZelmoApp", nullptr, nullptr, 0), S_OK);
    QTRY_COMPARE(received.size(), 2);
    QCOMPARE(received.last(), QString());

    // Revoked at quit: a click on the object still held reaches no one.
    services.revoke_toast_activator();
    QCOMPARE(callback->Activate(L"ZelmoApp", L"start-focus", nullptr, 0), S_OK);
    QTest::qWait(50);
    QCOMPARE(received.size(), 2);
    callback->Release();
    services.revoke_toast_activator();
}

// Per user, under the class's LocalServer32 key; removed again afterwards.
void TestToastActivatorWin::the_registration_is_written_and_read_back()
{
    platform::WindowsServices &services = platform::windows_services();
    const std::wstring key =
        L"Software\\Classes\\CLSID\\" + QString::fromLatin1(platform::TOAST_ACTIVATOR_CLSID).toStdWString();
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    QVERIFY(!services.toast_activator_command());
    const QString command = platform::toast_activator_command(QStringLiteral("C:\\Programs\\zelmo 天\\zelmo.exe"));
    QVERIFY(services.set_toast_activator_command(command));
    QCOMPARE(services.toast_activator_command().value_or(QString()), command);
    QCOMPARE(platform::toast_activator_program(command), QStringLiteral("C:\\Programs\\zelmo 天\\zelmo.exe"));
    QCOMPARE(RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()), LONG(ERROR_SUCCESS));
}

QTEST_MAIN(TestToastActivatorWin)
#include "tst_toast_activator_win.moc"
