// SPDX-License-Identifier: MIT
#include "zelmo_app/control/control_protocol.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include "zelmo_app/core/ascii_word.h"
#include "zelmo_app/platform/windows_pipe.h"

#include <algorithm>
#include <chrono>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace zelmo::control {

namespace {

// Turns requests and answers into single text lines and back, and works out the place where client
// and server meet. One table of verbs serves both directions: encoding looks up the word for a
// verb, decoding finds the row for a word and checks the argument against that same row. A request
// may carry a now_ms() stamp, which the server hands to is_stale(). The name from server_name()
// feeds the folder checks and lock_file_name(); claim_instance() runs prepare_server_dir() on it
// before it asks or listens there.
struct KindName
{
    AnswerKind kind;
    const char *name;
};
// Searched by kind when encoding and by word when decoding. A kind without a row would go out with
// no kind word, and decode_answer() would not accept that line.
const KindName KIND_NAMES[] = {
    {AnswerKind::ok, "ok"},       {AnswerKind::refused, "refused"}, {AnswerKind::error, "error"},
    {AnswerKind::event, "event"}, {AnswerKind::bye, "bye"},         {AnswerKind::busy, "busy"},
};

// Protocol words are lower case: is_ascii_word alone would take capitals too.
bool is_plain_word(const QString &word)
{
    return is_ascii_word(word, 64, u"-_")
           && std::none_of(word.cbegin(), word.cend(), [](QChar c) { return c.isUpper(); });
}

// "@<digits>": the send time after the version word.
std::optional<qint64> send_time(const QString &word)
{
    // '@' and at most 19 digits, the length of the largest qint64. A 19-digit number above that
    // still gets past this test and is caught by toLongLong().
    if (word.size() < 2 || word.size() > 20 || word.front() != QLatin1Char('@'))
        return std::nullopt;
    for (qsizetype i = 1; i < word.size(); ++i) {
        // isDigit() also accepts digits of other scripts, hence the bound of 128. Signs end here
        // too, so a stamp is never negative.
        if (!(word[i].isDigit() && word[i].unicode() < 128))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 ms = word.mid(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(ms) : std::nullopt;
}

// A line break inside the text would end the answer early for its reader. "\r\n" becomes two
// blanks, one for each character.
QString one_line(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

const QList<VerbInfo> &verbs()
{
    // Built at the first call and kept until the program ends, so the references and pointers that
    // verb_info() and find_verb() hand out stay valid.
    static const QList<VerbInfo> TABLE = {
        {Verb::toggle, "toggle", {}, "", "", "what a left click on the icon does", false, false},
        {Verb::start,
         "start",
         {"focus", "short-break", "long-break"},
         "",
         "focus|short-break|long-break",
         "start that phase",
         false,
         true},
        {Verb::pause, "pause", {}, "", "", "pause the running phase", true, false},
        {Verb::resume, "resume", {}, "", "", "resume the paused phase", true, false},
        {Verb::stop, "stop", {}, "", "", "stop the running phase, or drop the break on offer", false, false},
        {Verb::extend,
         "extend",
         {},
         "",
         "[MINUTES]",
         "add minutes to the current phase, 5 unless given (1 to 60)",
         true,
         false,
         1,
         60},
        {Verb::restart_cycle, "restart-cycle", {}, "", "", "restart the cycle with a focus phase", false, false},
        {Verb::settings, "settings", {}, "", "", "open the Settings window", false, false},
        {Verb::history, "history", {}, "", "", "open the History window", false, false},
        {Verb::quit, "quit", {}, "", "", "quit zelmo", false, false},
        {Verb::status,
         "status",
         {"json"},
         "--json",
         "[--json]",
         "the state in one line, or as one JSON object",
         false,
         false},
        {Verb::watch,
         "watch",
         {},
         "--plain",
         "[--plain]",
         "follow zelmo: one JSON object per change, or only its text",
         false,
         false},
        {Verb::hello, "hello", {}, "", "", "", false, false},
        // The arguments a phase-end toast reports (toast_start_arguments).
        {Verb::activate, "activate", {"start-focus", "start-short-break", "start-long-break"}, "", "", "", false, true},
    };
    return TABLE;
}

bool takes_argument(const VerbInfo &info, const QString &argument)
{
    if (info.arguments.contains(argument))
        return true;
    // Nine digits make at most 999999999, which fits an int, so toInt() below cannot overflow.
    if (info.max_number <= 0 || argument.isEmpty() || argument.size() > 9)
        return false;
    // Digits only: no sign, no blank, no other script's digits.
    if (!std::all_of(argument.cbegin(), argument.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    const int number = argument.toInt();
    // For 1 to 60, "60" passes while "0" and "61" do not; leading zeros are harmless, "005" being
    // 5.
    return number >= info.min_number && number <= info.max_number;
}

QString argument_text(const VerbInfo &info)
{
    // The range comes first: a row with both a range and words would have just its range
    // described.
    if (info.max_number > 0)
        return QStringLiteral("a number of minutes from %1 to %2").arg(info.min_number).arg(info.max_number);
    const QStringList &words = info.arguments;
    if (words.size() < 2)
        return words.join(QString());
    return words.mid(0, words.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + words.last();
}

const VerbInfo &verb_info(Verb verb)
{
    for (const VerbInfo &info : verbs()) {
        if (info.verb == verb)
            return info;
    }
    // Reaching this is undefined behaviour, so each Verb must have a row in verbs().
    Q_UNREACHABLE();
}

const VerbInfo *find_verb(const QString &word)
{
    for (const VerbInfo &info : verbs()) {
        if (word == QLatin1String(info.word))
            return &info;
    }
    return nullptr;
}

QByteArray encode_request(const Request &request)
{
    // Nothing is validated here. Verb start with "focus", stamped 123, gives "zelmo/1 @123 start
    // focus"; an argument containing a blank would be split by decode_request() and fail there.
    QByteArray line = PROTOCOL_VERSION;
    if (request.sent_ms)
        line += " @" + QByteArray::number(*request.sent_ms);
    line += QByteArray(" ") + verb_info(request.verb).word;
    if (!request.argument.isEmpty())
        line += ' ' + request.argument.toUtf8();
    return line + '\n';
}

DecodedRequest decode_request(const QByteArray &line)
{
    // The line break is already gone, so 4095 bytes is the longest line accepted.
    if (line.size() >= MAX_REQUEST_BYTES)
        return {std::nullopt, QStringLiteral("request too long")};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(line);
    // Decoding happens when the result is converted to a QString, so hasError() must be asked
    // after that. Stateless makes a sequence cut off at the end an error as well.
    if (decoder.hasError() || line.contains('\0'))
        return {std::nullopt, QStringLiteral("malformed request")};
    // Empty parts are kept, so doubled blanks add to the word count. Even an empty line yields one
    // element, which first() needs.
    QStringList words = text.split(QLatin1Char(' '));
    if (words.first() != QLatin1String(PROTOCOL_VERSION))
        return {std::nullopt, QStringLiteral("unsupported protocol version")};
    std::optional<qint64> sent_ms;
    if (words.size() > 1 && words[1].startsWith(QLatin1Char('@'))) {
        sent_ms = send_time(words[1]);
        if (!sent_ms)
            return {std::nullopt, QStringLiteral("malformed request")};
        // With the stamp taken out, the verb is at index 1 and the argument at index 2 whether or
        // not a stamp was sent.
        words.removeAt(1);
    }
    if (words.size() < 2 || words.size() > 3)
        return {std::nullopt, QStringLiteral("malformed request")};
    // Starts after the version word, which was compared exactly and contains a slash.
    for (qsizetype i = 1; i < words.size(); ++i) {
        if (!is_plain_word(words[i]))
            return {std::nullopt, QStringLiteral("malformed request")};
    }
    const VerbInfo *info = find_verb(words[1]);
    if (!info)
        return {std::nullopt, QStringLiteral("unknown command")};
    const QString argument = words.value(2);
    // "pause now" is an unexpected argument, since pause takes none; "extend 61" is an unknown
    // one, since extend takes a number but not that one.
    if (!argument.isEmpty() && !takes_argument(*info, argument))
        return {std::nullopt, info->arguments.isEmpty() && info->max_number <= 0 ? QStringLiteral("unexpected argument")
                                                                                 : QStringLiteral("unknown argument")};
    if (argument.isEmpty() && info->argument_required)
        return {std::nullopt, QStringLiteral("missing argument")};
    // needs_phase is not looked at here: it depends on the engine's state, which
    // ControlServer::answer() checks.
    return {Request{info->verb, argument, sent_ms}, QString()};
}

QByteArray encode_answer(const Answer &answer)
{
    QByteArray line;
    for (const KindName &k : KIND_NAMES) {
        if (k.kind == answer.kind)
            line = k.name;
    }
    // Without text there is no trailing blank: a bare ok is "ok" and the line break.
    if (!answer.text.isEmpty())
        line += ' ' + one_line(answer.text).toUtf8();
    return line + '\n';
}

std::optional<Answer> decode_answer(const QByteArray &line)
{
    // The first blank alone divides the line, so the text may hold more of them: "refused no phase
    // is running" splits after "refused".
    const qsizetype space = line.indexOf(' ');
    const QByteArray kind = space < 0 ? line : line.left(space);
    for (const KindName &k : KIND_NAMES) {
        // Unlike in a request, bytes that are not valid UTF-8 do not fail the line; fromUtf8()
        // puts replacement characters in their place.
        if (kind == k.name)
            return Answer{k.kind, space < 0 ? QString() : QString::fromUtf8(line.mid(space + 1))};
    }
    return std::nullopt;
}

qint64 now_ms()
{
    // steady_clock is the system's monotonic clock (CLOCK_MONOTONIC, QPC,
    // mach time): one count for every process, unmoved by changes of the date.
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool is_stale(qint64 sent_ms, qint64 now)
{
    const qint64 age = now - sent_ms;
    // Both limits are inclusive: an age of 5000 ms is still accepted, 5001 is stale, and so is a
    // stamp 5001 ms ahead of now.
    return age > ANSWER_WAIT_MS || age < -ANSWER_WAIT_MS;
}

#ifdef Q_OS_UNIX

QString server_name()
{
    // A name that is not UTF-8 would come back mangled from a QString and name
    // another folder; like a relative one, it is ignored.
    const QByteArray bytes = qgetenv("XDG_RUNTIME_DIR");
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString dir = decoder(bytes);
    // The fallback is a folder per user id inside the shared temporary folder, such as
    // /tmp/zelmo-1000, which prepare_server_dir() creates if needed.
    if (decoder.hasError() || dir.isEmpty() || !QDir::isAbsolutePath(dir))
        dir = QDir::tempPath() + QStringLiteral("/zelmo-%1").arg(::getuid());
    return QDir(dir).filePath(QStringLiteral("zelmo.sock"));
}

DirCheck check_server_dir(const QString &server_name, QString *error)
{
    const QString path = QFileInfo(server_name).absolutePath();
    struct stat st = {};
    // lstat, so that a symlink to a private folder of ours is refused too: whoever
    // made the link could point it elsewhere between the check and the use.
    const int result = ::lstat(QFile::encodeName(path).constData(), &st);
    // errno is read before any other call can change it. A missing folder leaves *error untouched.
    if (result != 0 && errno == ENOENT)
        return DirCheck::missing;
    // The result is tested first, as st holds nothing useful after a failed lstat. The mask 077
    // covers all group and other bits: mode 0700 passes, 0750 does not.
    if (result != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        *error = QStringLiteral("%1 is not a private folder of this user").arg(path);
        return DirCheck::unsafe;
    }
    return DirCheck::private_dir;
}

bool prepare_server_dir(const QString &server_name, QString *error)
{
    const QString path = QFileInfo(server_name).absolutePath();
    // An existing path is no failure yet; the check below judges it. mkdir makes the last level
    // only, so a missing parent ends here.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot create %1").arg(path);
        return false;
    }
    // Also when mkdir made it: someone may have swapped it since.
    return check_server_dir(server_name, error) == DirCheck::private_dir;
}

#else

QString server_name()
{
    // From the SID and the session, never from %USERNAME%: anyone can set that,
    // and one name can stand for users of two domains.
    return platform::user_session_pipe_name().value_or(QString());
}

// The pipe's own checks are made where it is opened or created (the client
// asks who serves it, the server refuses a name someone else holds); here
// only a name that could not be made is refused.
DirCheck check_server_dir(const QString &server_name, QString *error)
{
    // There is no folder to look for, so DirCheck::missing is not returned in this branch.
    if (!server_name.isEmpty())
        return DirCheck::private_dir;
    *error = QStringLiteral("the pipe name of this user and session cannot be made");
    return DirCheck::unsafe;
}

bool prepare_server_dir(const QString &server_name, QString *error)
{
    return check_server_dir(server_name, error) == DirCheck::private_dir;
}

#endif

QString lock_file_name(const QString &server_name)
{
    // A socket path gets its lock beside it, in the same private folder: /run/user/1000/zelmo.sock
    // gives /run/user/1000/zelmo.sock.lock. Other names get a file in the temporary folder.
    if (QDir::isAbsolutePath(server_name))
        return server_name + QStringLiteral(".lock");
    return QDir::temp().filePath(server_name + QStringLiteral(".lock"));
}

} // namespace zelmo::control
