// SPDX-License-Identifier: MIT
// Any bytes as one line of the command socket, read by both sides. Decoding never
// crashes; a request the server takes comes back the same after being written and
// read again, and its line stays within the bound; an answer survives the same
// round trip with its line breaks made blanks; and what zelmoctl prints from any
// text holds no control or format character and is left alone by a second pass.
#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include "zelmo_app/control/control_client.h"
#include "zelmo_app/control/control_protocol.h"

#include <cstdint>
#include <cstdlib>

using namespace zelmo;
using namespace zelmo::control;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void check_request(const QByteArray &line)
{
    const DecodedRequest decoded = decode_request(line);
    check(decoded.request.has_value() != !decoded.error.isEmpty());
    if (!decoded.request)
        return;
    const QByteArray encoded = encode_request(*decoded.request);
    check(encoded.endsWith('\n') && encoded.count('\n') == 1);
    check(encoded.size() <= MAX_REQUEST_BYTES);
    const DecodedRequest again = decode_request(encoded.chopped(1));
    check(again.request.has_value() && *again.request == *decoded.request);
    const VerbInfo &info = verb_info(decoded.request->verb);
    check(decoded.request->argument.isEmpty() || takes_argument(info, decoded.request->argument));
    check(!info.argument_required || !decoded.request->argument.isEmpty());
}

void check_answer(const QByteArray &line)
{
    const std::optional<Answer> answer = decode_answer(line);
    if (!answer)
        return;
    const QByteArray encoded = encode_answer(*answer);
    check(encoded.endsWith('\n') && encoded.count('\n') == 1);
    Answer flat = *answer;
    flat.text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    flat.text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const std::optional<Answer> again = decode_answer(encoded.chopped(1));
    check(again.has_value() && again->kind == flat.kind);
    // Text that was not UTF-8 comes back with replacement characters, as once more.
    check(again->text == QString::fromUtf8(flat.text.toUtf8()));
}

void check_printable(const QByteArray &bytes)
{
    const QString shown = printable(QString::fromUtf8(bytes));
    for (qsizetype i = 0; i < shown.size(); ++i) {
        char32_t code = shown[i].unicode();
        if (shown[i].isHighSurrogate() && i + 1 < shown.size() && shown[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(shown[i], shown[i + 1]), ++i;
        const QChar::Category category = QChar::category(code);
        check(category != QChar::Other_Control && category != QChar::Other_Format);
    }
    check(printable(shown) == shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    // The readers split the stream at line breaks before decoding.
    const qsizetype end = bytes.indexOf('\n');
    const QByteArray line = end < 0 ? bytes : bytes.left(end);
    check_request(line);
    check_answer(line);
    check_printable(bytes);
    return 0;
}
