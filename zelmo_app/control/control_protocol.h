// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelmo::control {

// Every request line starts with this word, so that a later program can tell
// an older client apart.
inline constexpr char PROTOCOL_VERSION[] = "zelmo/1";
// A request is one line of at most this many bytes, the line break included.
inline constexpr int MAX_REQUEST_BYTES = 4096;
// An answer line, and each line of a watch, is at most this many bytes, the
// line break included; a longer one is a protocol error.
inline constexpr int MAX_ANSWER_BYTES = 8192;
// How long a client waits for its answer; the server drops a request that was
// sent longer ago than this, since its client has given up on it.
inline constexpr int ANSWER_WAIT_MS = 5000;

// Every command the running program serves. `hello` is the second start's
// greeting, `activate` the arguments of a toast clicked after its pop-up that
// Windows gave a second zelmo; neither is a command of zelmoctl.
enum class Verb {
    hello,
    toggle,
    start,
    pause,
    resume,
    stop,
    extend,
    restart_cycle,
    settings,
    history,
    quit,
    status,
    watch,
    activate
};

// One row of the command table: read by zelmoctl's parser and help text and by
// the server's dispatch, so a new command is one row and one case.
struct VerbInfo
{
    Verb verb;
    const char *word;
    // The words its one argument may be; empty when it takes none.
    QStringList arguments;
    // zelmoctl's option for the command: "--json" becomes the argument "json";
    // "--plain" stays in the client. Empty when it has none.
    const char *option;
    // zelmoctl's argument and help line; no help for a verb zelmoctl does not offer.
    const char *synopsis;
    const char *help;
    // Refused while no phase runs.
    bool needs_phase;
    // An argument is required rather than optional.
    bool argument_required;
    // A whole number in [min_number, max_number] is taken as the argument too,
    // when max_number is above 0.
    int min_number = 0;
    int max_number = 0;
};

// Whether `argument` is one that `info`'s command takes: one of its words, or
// a plain decimal number in its range.
bool takes_argument(const VerbInfo &info, const QString &argument);
// What the command takes, for a message: "focus, short-break or long-break",
// "a number of minutes from 1 to 60".
QString argument_text(const VerbInfo &info);

// Every row, in the help's order.
const QList<VerbInfo> &verbs();
const VerbInfo &verb_info(Verb verb);
// The row whose word is `word`; null when there is none.
const VerbInfo *find_verb(const QString &word);

// One command for the running program: a verb and an optional argument.
struct Request
{
    Verb verb = Verb::status;
    QString argument;
    // When the client sent it, in milliseconds of the system's monotonic clock
    // (see now_ms); absent in a request that does not say.
    std::optional<qint64> sent_ms = std::nullopt;

    friend bool operator==(const Request &a, const Request &b)
    {
        return a.verb == b.verb && a.argument == b.argument && a.sent_ms == b.sent_ms;
    }
};

// "zelmo/1[ @<sent_ms>] <verb>[ <argument>]\n"
QByteArray encode_request(const Request &request);

// A request line without its line break; the error text says what is wrong.
struct DecodedRequest
{
    std::optional<Request> request;
    QString error;
};
DecodedRequest decode_request(const QByteArray &line);

// ok: done (text is the output); refused: not possible now, nothing changed;
// error: the request was not understood; event: one line of a watch; bye: the
// program is quitting; busy: turned away at the connection limit, try again.
enum class AnswerKind { ok, refused, error, event, bye, busy };

struct Answer
{
    AnswerKind kind = AnswerKind::ok;
    QString text;

    friend bool operator==(const Answer &a, const Answer &b) { return a.kind == b.kind && a.text == b.text; }
};

// "<kind>[ <text>]\n", the text kept on one line.
QByteArray encode_answer(const Answer &answer);
// An answer line without its line break; absent when it is none.
std::optional<Answer> decode_answer(const QByteArray &line);

// The monotonic clock that requests are stamped with, shared by every process
// of the machine.
qint64 now_ms();
// True when a request stamped `sent_ms` was sent longer ago than its client
// waits (or claims to come from the future).
bool is_stale(qint64 sent_ms, qint64 now = now_ms());

// Where the running program listens: a socket in the user's runtime
// directory on Unix; on Windows a pipe named from the user's SID and log-on
// session (empty when those cannot be read). An XDG_RUNTIME_DIR that is
// relative or not valid UTF-8 counts as unset. Creates nothing.
QString server_name();

// Whether the folder of a server name may be trusted: on Unix a real folder
// (not a symlink) owned by this user that nobody else may enter. Anyone who can
// write there could listen in zelmo's place.
enum class DirCheck { private_dir, missing, unsafe };
DirCheck check_server_dir(const QString &server_name, QString *error);
// The folder of server_name() on Unix, made with mode 0700 when missing;
// false when it is not private (check_server_dir).
bool prepare_server_dir(const QString &server_name, QString *error);
// The lock file held by the program that listens.
QString lock_file_name(const QString &server_name);

} // namespace zelmo::control
