// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/windows_services.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "zelmo_app/platform/windows_headers.h"

#include <inspectable.h>
#include <roapi.h>
#include <shobjidl.h>
#include <winstring.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The toast goes through the WinRT toast API as plain COM: activation
// factories by class name, and the few interfaces used, declared below from
// their documented IDs and method order (the mingw headers lack them). Every
// call is checked; any failure means "no toast" and the notifier falls back.

namespace zelmo::platform {

// --- The WinRT interfaces, each only up to its last method used. -----------
// Outside the anonymous namespace: there GCC sees no class of this file
// implement them, takes every call through them for unreachable and drops it.
namespace winrt_abi {

// Shows toasts through WinRT, receives late clicks through a COM class object, and handles the
// registry values and process id that go with them; windows_services() hands it all out as one
// table of functions. show_toast() builds a toast from its XML and keeps it in a single
// ShownToast, which withdraw_toast() empties. Clicks on both paths are queued to the GUI thread,
// where the callback is read again under a mutex, so clearing it also cancels clicks still queued.
// The interfaces must keep their method order, because calls go by vtable slot.
struct EventToken
{
    std::int64_t value = 0;
};

// Windows.Data.Xml.Dom.IXmlDocumentIO
const IID IID_XML_DOCUMENT_IO = {0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
struct IXmlDocumentIo : IInspectable
{
    // Lands in slot 6, counted from zero: IUnknown takes three slots and IInspectable three more.
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};

// Windows.Data.Xml.Dom.IXmlDocument, passed on only.
const IID IID_XML_DOCUMENT = {0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};

// Windows.UI.Notifications.IToastNotification
const IID IID_TOAST_NOTIFICATION = {0x997e2675, 0x059e, 0x4e60, {0x8b, 0x06, 0x17, 0x60, 0x91, 0x7c, 0x8b, 0x80}};
// The methods that are not called here hold the places of the others: add_Activated has to stay in
// slot 11 and remove_Activated in slot 12, or a call would reach a different method.
struct IToastNotification : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_Content(IInspectable **document) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown *handler, EventToken *token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Activated(IUnknown *handler, EventToken *token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Activated(EventToken token) = 0;
};

// Windows.UI.Notifications.IToastNotificationFactory
const IID IID_TOAST_NOTIFICATION_FACTORY = {
    0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
struct IToastNotificationFactory : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IInspectable *document, IToastNotification **toast) = 0;
};

// Windows.UI.Notifications.IToastNotifier
const IID IID_TOAST_NOTIFIER = {0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};
struct IToastNotifier : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification *toast) = 0;
    virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification *toast) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Setting(INT32 *setting) = 0;
};
constexpr INT32 NOTIFICATION_SETTING_ENABLED = 0;

// Windows.UI.Notifications.IToastNotificationManagerStatics
const IID IID_TOAST_MANAGER_STATICS = {0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
// CreateToastNotifier is declared only to keep CreateToastNotifierWithId in slot 7; show_toast()
// needs the variant that takes the application id.
struct IToastNotificationManagerStatics : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier **notifier) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING app_id, IToastNotifier **notifier) = 0;
};

// Windows.UI.Notifications.IToastActivatedEventArgs
const IID IID_TOAST_ACTIVATED_ARGS = {0xe3bf92f3, 0xc197, 0x436f, {0x82, 0x65, 0x06, 0x25, 0x82, 0x4f, 0x8d, 0xac}};
struct IToastActivatedEventArgs : IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING *arguments) = 0;
};

// TypedEventHandler<ToastNotification, Object>, the type of the Activated event.
const IID IID_ACTIVATED_HANDLER = {0xab54de2d, 0x97d9, 0x5528, {0xb6, 0xad, 0x10, 0x5a, 0xfe, 0x15, 0x65, 0x30}};
// IAgileObject: the handler may be called from any thread as it is.
const IID IID_AGILE_OBJECT = {0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};

} // namespace winrt_abi

namespace {

using namespace winrt_abi;

// --- Small owners. ----------------------------------------------------------

template <class T>
class Com
{
public:
    Com() = default;
    // Each Com owns one reference. A plain copy would release the same reference twice, so
    // ownership can only be moved.
    Com(const Com &) = delete;
    Com &operator=(const Com &) = delete;
    Com(Com &&other) noexcept
        : _p(other._p)
    {
        other._p = nullptr;
    }
    Com &operator=(Com &&other) noexcept
    {
        // Without this check a self-move would release the object and then lose the pointer to it.
        if (this != &other) {
            reset();
            _p = other._p;
            other._p = nullptr;
        }
        return *this;
    }
    ~Com() { reset(); }

    T *get() const { return _p; }
    T *operator->() const { return _p; }
    // Gives a call the place to write its result. The old reference is released first, since the
    // call overwrites the pointer without looking at it; do not use this merely to read the
    // pointer.
    T **out()
    {
        reset();
        return &_p;
    }
    void **out_void() { return reinterpret_cast<void **>(out()); }
    void reset()
    {
        if (_p)
            _p->Release();
        // Cleared so that a later reset() or the destructor does not release the reference again.
        _p = nullptr;
    }
    explicit operator bool() const { return _p != nullptr; }

private:
    T *_p = nullptr;
};

class HString
{
public:
    // Callers must check ok() before using get(), because a null handle alone does not tell
    // failure from an empty text.
    explicit HString(const QString &text)
    {
        // The cast holds because wchar_t is 16 bits wide on Windows, like QString's units; the
        // length is counted in those units, not in bytes.
        if (FAILED(WindowsCreateString(reinterpret_cast<const wchar_t *>(text.utf16()), UINT32(text.size()), &_h)))
            _h = nullptr;
        // WinRT represents the empty string by a null handle, so null is an error only when the
        // text was not empty.
        _ok = _h != nullptr || text.isEmpty();
    }
    HString(const HString &) = delete;
    HString &operator=(const HString &) = delete;
    ~HString()
    {
        if (_h)
            WindowsDeleteString(_h);
    }
    HSTRING get() const { return _h; }
    bool ok() const { return _ok; }

private:
    HSTRING _h = nullptr;
    bool _ok = false;
};

// Takes over the handle: the text is copied out before the handle is deleted, so the caller must
// not use or delete it afterwards.
QString take_hstring(HSTRING h)
{
    UINT32 length = 0;
    const wchar_t *raw = WindowsGetStringRawBuffer(h, &length);
    QString text = raw ? QString::fromWCharArray(raw, int(length)) : QString();
    WindowsDeleteString(h);
    return text;
}

template <class T>
bool factory(const wchar_t *class_name, const IID &iid, Com<T> &result)
{
    const HString name{QString::fromWCharArray(class_name)};
    // The name has to outlive the call, hence the local owner. The last test also turns a success
    // that delivered no object into false.
    return name.ok() && SUCCEEDED(RoGetActivationFactory(name.get(), iid, result.out_void())) && result;
}

// The click's callback, shared between the handler (called on a thread of the
// toast service) and withdraw(), which cuts it off.
struct ActivationTarget
{
    // Guards the callback, which the GUI side clears while a toast thread may be reading it.
    std::mutex mutex;
    // Empty means withdrawn, or that the request had no callback.
    std::function<void(const QString &)> callback;
};

// The Activated handler: reads the arguments and hands them to the GUI thread.
class ActivatedHandler final : public IUnknown
{
public:
    explicit ActivatedHandler(std::shared_ptr<ActivationTarget> target)
        : _target(std::move(target))
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        // Answering to the agile id tells COM that it may call this object directly from any
        // thread, without marshalling; Invoke() therefore touches shared state only under the
        // mutex.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ACTIVATED_HANDLER)
            || IsEqualIID(iid, IID_AGILE_OBJECT)) {
            *object = this;
            // The pointer handed out carries its own reference, which the receiver releases.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because the object, and _refs with it, may be gone by the
        // return.
        const ULONG left = --_refs;
        if (left == 0)
            delete this;
        return left;
    }
    // The delegate's one method, in the place after IUnknown's three.
    virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable * /*toast*/, IInspectable *args)
    {
        // Stays empty when the event carries no arguments or they cannot be read; the click is
        // delivered all the same.
        QString arguments;
        Com<IToastActivatedEventArgs> activated;
        if (args && SUCCEEDED(args->QueryInterface(IID_TOAST_ACTIVATED_ARGS, activated.out_void()))) {
            HSTRING h = nullptr;
            if (SUCCEEDED(activated->get_Arguments(&h)) && h)
                arguments = take_hstring(h);
        }
        // A first look that avoids queueing anything for a toast already withdrawn. The decision
        // that counts is made later, on the GUI thread.
        std::function<void(const QString &)> callback;
        {
            const std::lock_guard<std::mutex> lock(_target->mutex);
            callback = _target->callback;
        }
        QCoreApplication *app = QCoreApplication::instance();
        if (callback && app) {
            // The lambda holds the target by shared_ptr, so it stays valid even if the handler and
            // the toast are released before the event loop gets to it.
            QMetaObject::invokeMethod(
                app,
                [target = _target, arguments] {
                    std::function<void(const QString &)> current;
                    {
                        // The callback is copied under the lock and called outside it. It may call
                        // withdraw_toast() or show a new toast, which locks this same mutex and
                        // would otherwise deadlock.
                        const std::lock_guard<std::mutex> lock(target->mutex);
                        current = target->callback;
                    }
                    // Withdrawn in the meantime: the click has no effect.
                    if (current)
                        current(arguments);
                },
                Qt::QueuedConnection);
        }
        return S_OK;
    }

private:
    // Starts at one: the creator owns that reference and gives it up with Release().
    std::atomic<ULONG> _refs{1};
    std::shared_ptr<ActivationTarget> _target;
};

// The toast on screen, kept so that it can be withdrawn and its click still
// arrives (a toast object released early raises nothing).
struct ShownToast
{
    // Kept beside the toast because Hide() has to be called on a notifier.
    Com<IToastNotifier> notifier;
    Com<IToastNotification> toast;
    // Meaningful only while has_handler is true.
    EventToken token;
    bool has_handler = false;
    std::shared_ptr<ActivationTarget> target;
};

// One toast for the whole process. No lock guards this object, so show_toast() and
// withdraw_toast() have to run on the same thread.
ShownToast &shown_toast()
{
    static ShownToast shown;
    return shown;
}

void withdraw_toast()
{
    ShownToast &shown = shown_toast();
    // The callback is cut off before the toast is hidden, so a click that arrives during the next
    // steps, or is already queued, finds nothing to run.
    if (shown.target) {
        const std::lock_guard<std::mutex> lock(shown.target->mutex);
        shown.target->callback = nullptr;
    }
    if (shown.notifier && shown.toast)
        shown.notifier->Hide(shown.toast.get());
    // Has to come before the toast is released below, as both the toast and the token are needed
    // for it.
    if (shown.toast && shown.has_handler)
        shown.toast->remove_Activated(shown.token);
    // Releases the COM objects and leaves every member empty, which makes a second call do
    // nothing.
    shown = ShownToast();
}

void ensure_runtime()
{
    // Qt's GUI thread is already a single-threaded apartment; this only makes
    // sure of it and is harmless when it is.
    static const bool once = [] {
        RoInitialize(RO_INIT_SINGLETHREADED);
        return true;
    }();
    Q_UNUSED(once);
}

bool show_toast(const ToastRequest &request)
{
    // The XML is all that is displayed: heading, body, sound and loop are not read here.
    if (request.xml.isEmpty())
        return false;
    ensure_runtime();

    Com<IInspectable> document;
    {
        const HString name{QStringLiteral("Windows.Data.Xml.Dom.XmlDocument")};
        if (!name.ok() || FAILED(RoActivateInstance(name.get(), document.out())) || !document)
            return false;
    }
    Com<IXmlDocumentIo> io;
    if (FAILED(document->QueryInterface(IID_XML_DOCUMENT_IO, io.out_void())))
        return false;
    {
        const HString xml{request.xml};
        if (!xml.ok() || FAILED(io->LoadXml(xml.get())))
            return false;
    }
    // The same document seen through the interface that CreateToastNotification takes. Nothing is
    // called on it here, so IInspectable is enough as its static type.
    Com<IInspectable> xml_document;
    if (FAILED(document->QueryInterface(IID_XML_DOCUMENT, xml_document.out_void())))
        return false;

    Com<IToastNotificationFactory> toast_factory;
    if (!factory(L"Windows.UI.Notifications.ToastNotification", IID_TOAST_NOTIFICATION_FACTORY, toast_factory))
        return false;
    Com<IToastNotification> toast;
    if (FAILED(toast_factory->CreateToastNotification(xml_document.get(), toast.out())) || !toast)
        return false;

    Com<IToastNotificationManagerStatics> manager;
    if (!factory(L"Windows.UI.Notifications.ToastNotificationManager", IID_TOAST_MANAGER_STATICS, manager))
        return false;
    Com<IToastNotifier> notifier;
    {
        const HString app_id{request.app_id};
        if (!app_id.ok() || FAILED(manager->CreateToastNotifierWithId(app_id.get(), notifier.out())) || !notifier)
            return false;
    }
    // Turned off by the user or by policy, Show() would drop the toast quietly.
    INT32 setting = -1;
    // The setting starts at -1, so a value that was never written does not pass for enabled, which
    // is 0.
    if (FAILED(notifier->get_Setting(&setting)) || setting != NOTIFICATION_SETTING_ENABLED)
        return false;

    // Built apart from the toast on screen: every failure up to Show() returns with the earlier
    // toast still displayed and clickable.
    ShownToast next;
    next.target = std::make_shared<ActivationTarget>();
    next.target->callback = request.on_activated;
    if (request.on_activated) {
        auto *handler = new ActivatedHandler(next.target);
        // A refusal here costs only the click; the toast is still shown, and has_handler keeps the
        // unset token from being used.
        next.has_handler = SUCCEEDED(toast->add_Activated(handler, &next.token));
        // Gives up the creator's reference. If the event took its own, the handler lives on with
        // that one; if add_Activated failed, the count drops from 1 to 0 and the handler deletes
        // itself.
        handler->Release();
    }
    // The handler is attached before Show(), so even an immediate click is caught; when showing
    // fails it has to be detached again.
    if (FAILED(notifier->Show(toast.get()))) {
        if (next.has_handler)
            toast->remove_Activated(next.token);
        return false;
    }
    // One phase-end toast at a time: the one before goes.
    withdraw_toast();
    // Stored only after the earlier toast was withdrawn: assigning over it would release that
    // toast without hiding it or cutting off its callback.
    next.notifier = std::move(notifier);
    next.toast = std::move(toast);
    shown_toast() = std::move(next);
    return true;
}

// --- The toast activator. ---------------------------------------------------
// Windows hands a click that comes after the pop-up (the Action Center, a
// toast of an earlier run) to the class object registered for the shortcut's
// ToastActivatorCLSID, through INotificationActivationCallback.

// INotificationActivationCallback
const IID IID_TOAST_ACTIVATION_CALLBACK = {
    0x53e31837, 0x6600, 0x4a81, {0x93, 0x95, 0x75, 0xcf, 0xfe, 0x74, 0x6f, 0x94}};
// NOTIFICATION_USER_INPUT_DATA: the toast's input fields; zelmo's have none.
struct NotificationUserInput
{
    LPCWSTR key;
    LPCWSTR value;
};
// Derives from IUnknown directly, not from IInspectable as the WinRT interfaces above do, so
// Activate sits in slot 3.
struct IToastActivationCallback : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Activate(LPCWSTR app_user_model_id, LPCWSTR invoked_args,
                                               const NotificationUserInput *data, ULONG count) = 0;
};

// The callback of the registered class object, cut off at revocation.
struct ActivatorTarget
{
    std::mutex mutex;
    std::function<void(const QString &)> callback;
};

// The class factory, its activators and queued clicks all share this one target, so replacing or
// clearing its callback takes effect for all of them at once.
std::shared_ptr<ActivatorTarget> &activator_target()
{
    static std::shared_ptr<ActivatorTarget> target = std::make_shared<ActivatorTarget>();
    return target;
}

// Hands the arguments to the GUI thread: COM may call on one of its own, and
// a phase must not start inside a COM call.
void deliver_activation(const std::shared_ptr<ActivatorTarget> &target, const QString &arguments)
{
    // Without an application object there is no GUI thread to deliver to, and the click is
    // dropped.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [target, arguments] {
            // Read when the queued call runs, not when it is queued: a click queued before
            // revoke_toast_activator() but reached after it does nothing. As in the toast handler,
            // the call itself is made without the lock.
            std::function<void(const QString &)> current;
            {
                const std::lock_guard<std::mutex> lock(target->mutex);
                current = target->callback;
            }
            if (current)
                current(arguments);
        },
        Qt::QueuedConnection);
}

template <class Interface>
class ComObject : public Interface
{
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // Kept in a local for the return value, since the object may delete itself on the next
        // lines.
        const ULONG left = --_refs;
        if (left == 0)
            delete this;
        return left;
    }
    // Release() deletes through this base type, so the destructor must be virtual or the derived
    // class's _target would not be destroyed. Being declared after the inherited COM methods, it
    // does not shift their slots.
    virtual ~ComObject() = default;

protected:
    // The shared part of QueryInterface: accepts IUnknown and the one interface id the derived
    // class passes in, and sets the result to null for anything else, as COM requires.
    HRESULT answer(REFIID iid, const IID &own, void **object)
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, own)) {
            *object = static_cast<Interface *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    std::atomic<ULONG> _refs{1};
};

class ToastActivator final : public ComObject<IToastActivationCallback>
{
public:
    explicit ToastActivator(std::shared_ptr<ActivatorTarget> target)
        : _target(std::move(target))
    {
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        return answer(iid, IID_TOAST_ACTIVATION_CALLBACK, object);
    }
    HRESULT STDMETHODCALLTYPE Activate(LPCWSTR /*app_user_model_id*/, LPCWSTR invoked_args,
                                       const NotificationUserInput * /*data*/, ULONG /*count*/) override
    {
        // A null argument string becomes an empty one, so the callback still runs.
        deliver_activation(_target, invoked_args ? QString::fromWCharArray(invoked_args) : QString());
        // Reports only that the click was taken: the callback runs later and its outcome never
        // reaches COM.
        return S_OK;
    }

private:
    std::shared_ptr<ActivatorTarget> _target;
};

// What COM holds while the activator is registered. Each CreateInstance makes a new
// ToastActivator, and all of them share the factory's target.
class ToastActivatorFactory final : public ComObject<IClassFactory>
{
public:
    explicit ToastActivatorFactory(std::shared_ptr<ActivatorTarget> target)
        : _target(std::move(target))
    {
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        return answer(iid, IID_IClassFactory, object);
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Aggregation is refused because ToastActivator does not forward its IUnknown calls to an
        // outer object.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto *activator = new ToastActivator(_target);
        const HRESULT result = activator->QueryInterface(iid, object);
        // The activator starts with one reference and a successful QueryInterface makes it two, so
        // this leaves one for the caller. After a failed QueryInterface it goes from one to zero
        // and the activator is deleted.
        activator->Release();
        return result;
    }
    // Locks are accepted but not counted: they do not keep this process running.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL /*lock*/) override { return S_OK; }

private:
    std::shared_ptr<ActivatorTarget> _target;
};

// The token COM gave for the registered class object; zero means none is registered.
DWORD activator_cookie = 0;

bool activator_clsid(CLSID *clsid)
{
    const QString text = QString::fromLatin1(TOAST_ACTIVATOR_CLSID);
    return SUCCEEDED(CLSIDFromString(reinterpret_cast<LPCOLESTR>(text.utf16()), clsid));
}

bool register_toast_activator(std::function<void(const QString &)> on_activate)
{
    const std::shared_ptr<ActivatorTarget> &target = activator_target();
    {
        // The callback is in place before the class object is registered, because Windows may
        // deliver a click as soon as it is.
        const std::lock_guard<std::mutex> lock(target->mutex);
        target->callback = std::move(on_activate);
    }
    // A repeated call only replaces the callback and keeps the existing registration.
    if (activator_cookie)
        return true;
    CLSID clsid;
    if (!activator_clsid(&clsid))
        return false;
    // The GUI thread's apartment, which Qt has made already; this only makes sure.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto *factory = new ToastActivatorFactory(target);
    DWORD cookie = 0;
    // CLSCTX_LOCAL_SERVER offers the class object to other processes, and REGCLS_MULTIPLEUSE lets
    // one registration serve any number of clicks instead of only the first.
    const HRESULT result = CoRegisterClassObject(clsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    // COM holds its own reference after a successful registration; after a failed one this is the
    // last reference and frees the factory.
    factory->Release();
    if (FAILED(result))
        return false;
    activator_cookie = cookie;
    return true;
}

void revoke_toast_activator()
{
    const std::shared_ptr<ActivatorTarget> &target = activator_target();
    {
        // Cleared before the class object is taken back, so clicks already queued for the GUI
        // thread are cancelled too.
        const std::lock_guard<std::mutex> lock(target->mutex);
        target->callback = nullptr;
    }
    if (activator_cookie)
        CoRevokeClassObject(activator_cookie);
    // Back to zero, so a later register_toast_activator() creates a new class object.
    activator_cookie = 0;
}

// --- The rest of what start-up and the notifier ask of Windows. -------------

// QString's UTF-16 buffer ends in a null, as the Windows calls want.
const wchar_t *wide(const QString &text)
{
    // The pointer belongs to the QString and is valid only while that string lives unchanged. A
    // temporary is fine as an argument, since it lasts until the call returns.
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

bool set_string_value(HKEY key, const wchar_t *name, const QString &value)
{
    // The registry wants bytes and the terminating null included: "zelmo" takes (5 + 1) * 2 = 12.
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(wide(value)), bytes) == ERROR_SUCCESS;
}

bool register_identity(const ToastIdentity &identity)
{
    const QString path = QStringLiteral("Software\\Classes\\AppUserModelId\\") + identity.app_id;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(path), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                        &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    bool ok = set_string_value(key, L"DisplayName", identity.display_name);
    // An empty path leaves IconUri unwritten, and a failed DisplayName skips the icon and makes
    // the whole registration fail.
    if (ok && !identity.icon_path.isEmpty())
        ok = set_string_value(key, L"IconUri", identity.icon_path);
    RegCloseKey(key);
    return ok;
}

QString activator_key()
{
    // The class id already contains its braces, as the registry key name needs them.
    return QStringLiteral("Software\\Classes\\CLSID\\%1\\LocalServer32").arg(QLatin1String(TOAST_ACTIVATOR_CLSID));
}

std::optional<QString> registered_activator_command()
{
    DWORD bytes = 0;
    const QString key = activator_key();
    // The first call passes no buffer and only asks for the size in bytes; a missing key or a
    // value that is not a string ends here.
    if (RegGetValueW(HKEY_CURRENT_USER, wide(key), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    // One unit more than reported, zero-filled, so the text always ends in a null: 24 bytes give
    // 13 units, and the second call is told of 26 bytes.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = DWORD(buffer.size() * sizeof(wchar_t));
    // Fails if the value has outgrown the buffer since the first call, and the command then counts
    // as absent.
    if (RegGetValueW(HKEY_CURRENT_USER, wide(key), nullptr, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes)
        != ERROR_SUCCESS)
        return std::nullopt;
    return QString::fromWCharArray(buffer.data());
}

bool set_toast_activator_command(const QString &command)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(activator_key()), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    // A null name writes the key's default value, which is where COM looks for the command of a
    // LocalServer32 key and where registered_activator_command() reads it.
    const bool ok = set_string_value(key, nullptr, command);
    RegCloseKey(key);
    return ok;
}

bool set_process_app_id(const QString &app_id)
{
    return SUCCEEDED(SetCurrentProcessExplicitAppUserModelID(wide(app_id)));
}

std::optional<QString> process_app_id()
{
    PWSTR id = nullptr;
    if (FAILED(GetCurrentProcessExplicitAppUserModelID(&id)) || !id)
        return std::nullopt;
    const QString text = QString::fromWCharArray(id);
    // Windows allocates the string for the caller, so it is freed here once the text has been
    // copied.
    CoTaskMemFree(id);
    return text;
}

bool stderr_is_open()
{
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    // A process without a standard error may get either a null or an invalid handle, and a handle
    // that leads nowhere reports an unknown type; all three count as closed.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool beep()
{
    return MessageBeep(MB_ICONASTERISK) != FALSE;
}

} // namespace

WindowsServices &windows_services()
{
    // Built at the first call and returned by reference, so registered_app_id lasts for the run
    // and a member replaced by one caller is replaced for all.
    static WindowsServices instance = [] {
        WindowsServices services;
        services.toast_facility_name = QStringLiteral("Windows toast");
        services.show_toast = show_toast;
        services.withdraw_toast = withdraw_toast;
        services.beep = beep;
        services.register_identity = register_identity;
        services.set_process_app_id = set_process_app_id;
        services.process_app_id = process_app_id;
        services.stderr_is_open = stderr_is_open;
        services.register_toast_activator = register_toast_activator;
        services.revoke_toast_activator = revoke_toast_activator;
        services.toast_activator_command = registered_activator_command;
        services.set_toast_activator_command = set_toast_activator_command;
        return services;
    }();
    return instance;
}

} // namespace zelmo::platform
