/*
 * Turns control requests and answers into single lines of text and back, and names the socket and
 * its lock file. A request line holds the protocol version, a verb's word and at most one
 * argument; an answer line holds the word of its kind and free text. Encoders and decoders share
 * the same tables, but only decode_request judges whether a request is valid. On Unix,
 * prepare_server_dir checks the folder of the name that server_name gives.
 */
#include "zelmo_app/control_protocol.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelmo::control {

namespace {

struct KindName
{
    AnswerKind kind;
    const char *name;
};
// Both directions use this table: a kind without a row would be sent without its word. The words
// hold no space, since decode_answer cuts at the first one.
const KindName KIND_NAMES[] = {
    {AnswerKind::ok, "ok"},       {AnswerKind::refused, "refused"}, {AnswerKind::error, "error"},
    {AnswerKind::event, "event"}, {AnswerKind::bye, "bye"},         {AnswerKind::busy, "busy"},
};

// Takes 1 to 64 ASCII lower-case letters, digits, hyphens or underscores: "short-break" passes,
// "Start" does not. Empty words fail, which is how decode_request notices doubled or trailing
// spaces.
bool is_plain_word(const QString &word)
{
    if (word.isEmpty() || word.size() > 64)
        return false;
    for (QChar c : word) {
        if (!(c.isLower() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_')
            && !(c.isDigit() && c.unicode() < 128))
            return false;
    }
    return true;
}

// A newline ends an answer, so a break inside its text would cut it short.
QString one_line(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

// Built once and never changed, so the references and pointers that verb_info and find_verb hand
// out stay valid. Words and arguments listed here must pass is_plain_word, or decode_request
// refuses them.
const QList<VerbInfo> &verbs()
{
    static const QList<VerbInfo> TABLE = {
        {Verb::toggle, "toggle", {}, "", "", "what a left click on the icon does", false, false},
        {Verb::start, "start", {"focus", "short-break", "long-break"}, "", "focus|short-break|long-break",
         "start that phase", false, true},
        {Verb::pause, "pause", {}, "", "", "pause the running phase", true, false},
        {Verb::resume, "resume", {}, "", "", "resume the paused phase", true, false},
        {Verb::stop, "stop", {}, "", "", "stop the running phase", true, false},
        {Verb::restart_cycle, "restart-cycle", {}, "", "", "restart the cycle with a focus phase", false, false},
        {Verb::settings, "settings", {}, "", "", "open the Settings window", false, false},
        {Verb::history, "history", {}, "", "", "open the History window", false, false},
        {Verb::quit, "quit", {}, "", "", "quit zelmo", false, false},
        {Verb::status, "status", {"json"}, "--json", "[--json]", "the state in one line, or as one JSON object",
         false, false},
        {Verb::watch, "watch", {}, "--plain", "[--plain]",
         "follow zelmo: one JSON object per change, or only its text", false, false},
        {Verb::hello, "hello", {}, "", "", "", false, false},
    };
    return TABLE;
}

const VerbInfo &verb_info(Verb verb)
{
    for (const VerbInfo &info : verbs()) {
        if (info.verb == verb)
            return info;
    }
    // Every Verb needs a row in verbs(): reaching this point is undefined behaviour.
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
    QByteArray line = QByteArray(PROTOCOL_VERSION) + ' ' + verb_info(request.verb).word;
    if (!request.argument.isEmpty())
        line += ' ' + request.argument.toUtf8();
    return line + '\n';
}

// The line comes without its newline, which would fail the word checks. After the version, "start"
// alone lacks its argument, "start json" has an unknown one and "pause json" an unexpected one.
DecodedRequest decode_request(const QByteArray &line)
{
    if (line.size() >= MAX_REQUEST_BYTES)
        return {std::nullopt, QStringLiteral("request too long")};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(line);
    if (decoder.hasError() || line.contains('\0'))
        return {std::nullopt, QStringLiteral("malformed request")};
    const QStringList words = text.split(QLatin1Char(' '));
    // Checked before the word count, so that a request of another version is told so whatever its
    // shape. An empty line splits into one empty word and ends here too.
    if (words.isEmpty() || words.first() != QLatin1String(PROTOCOL_VERSION))
        return {std::nullopt, QStringLiteral("unsupported protocol version")};
    if (words.size() < 2 || words.size() > 3)
        return {std::nullopt, QStringLiteral("malformed request")};
    for (qsizetype i = 1; i < words.size(); ++i) {
        if (!is_plain_word(words[i]))
            return {std::nullopt, QStringLiteral("malformed request")};
    }
    const VerbInfo *info = find_verb(words[1]);
    if (!info)
        return {std::nullopt, QStringLiteral("unknown command")};
    // The words are non-empty by now, so an empty argument means that none was sent.
    const QString argument = words.value(2);
    if (!argument.isEmpty() && !info->arguments.contains(argument))
        return {std::nullopt, info->arguments.isEmpty() ? QStringLiteral("unexpected argument")
                                                        : QStringLiteral("unknown argument")};
    if (argument.isEmpty() && info->argument_required)
        return {std::nullopt, QStringLiteral("missing argument")};
    return {Request{info->verb, argument}, QString()};
}

QByteArray encode_answer(const Answer &answer)
{
    QByteArray line;
    for (const KindName &k : KIND_NAMES) {
        if (k.kind == answer.kind)
            line = k.name;
    }
    if (!answer.text.isEmpty())
        line += ' ' + one_line(answer.text).toUtf8();
    return line + '\n';
}

std::optional<Answer> decode_answer(const QByteArray &line)
{
    const qsizetype space = line.indexOf(' ');
    const QByteArray kind = space < 0 ? line : line.left(space);
    for (const KindName &k : KIND_NAMES) {
        if (kind == k.name)
            return Answer{k.kind, space < 0 ? QString() : QString::fromUtf8(line.mid(space + 1))};
    }
    return std::nullopt;
}

#ifdef Q_OS_UNIX

// Falls back to a folder in the shared temp directory when the variable is unset or relative; the
// user id keeps users apart, as in /tmp/zelmo-1000/zelmo.sock.
QString server_name()
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        dir = QDir::tempPath() + QStringLiteral("/zelmo-%1").arg(::getuid());
    return QDir(dir).filePath(QStringLiteral("zelmo.sock"));
}

bool prepare_server_dir(const QString &server_name, QString *error)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(server_name).absolutePath());
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot create %1").arg(QString::fromLocal8Bit(dir));
        return false;
    }
    // A folder someone else made, or may enter, could let them listen in our place.
    struct stat st = {};
    // lstat does not follow a link, so a link to a folder is refused. The mask 077 covers the
    // rights of group and others: 0755 leaves 055 and fails, 0700 leaves 0.
    if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
        || (st.st_mode & 077) != 0) {
        *error = QStringLiteral("%1 is not a private folder of this user").arg(QString::fromLocal8Bit(dir));
        return false;
    }
    return true;
}

#else

QString server_name()
{
    return QStringLiteral("zelmo-%1").arg(qEnvironmentVariable("USERNAME"));
}

bool prepare_server_dir(const QString &, QString *)
{
    return true;
}

#endif

// The lock of a socket with an absolute path lies beside it, so that folder must exist first; a
// bare name gets its lock in the temp directory.
QString lock_file_name(const QString &server_name)
{
    if (QDir::isAbsolutePath(server_name))
        return server_name + QStringLiteral(".lock");
    return QDir::temp().filePath(server_name + QStringLiteral(".lock"));
}

} // namespace zelmo::control
