// SPDX-License-Identifier: MIT
// Any bytes as history.csv. The reader never crashes; it splits rows as the reference
// reading does and returns the records that reading finds; its records survive being
// written and read again; and the daily summary of them adds up.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "zelmo_app/storage/csv_format_p.h"
#include "zelmo_app/storage/storage_csv.h"

#include "tests/csv_reference.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace zelmo;

namespace {

void ignore_messages(QtMsgType, const QMessageLogContext &, const QString &) {}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

QByteArray written(const QList<SessionRecord> &records)
{
    QByteArray out = csv_format::format_row(CSV_HEADER);
    for (const SessionRecord &record : records)
        out += csv_format::format_row(record.cells());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // One warning per bad row would drown the fuzzer's own output.
    qInstallMessageHandler(ignore_messages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QList<SessionRecord>> records = storage_csv::parse_records(bytes);
    const std::optional<QList<SessionRecord>> reference = csv_reference::records(bytes);
    check(records.has_value() == reference.has_value());
    if (!records)
        return 0;
    check(*records == *reference);

    const QString text = QString::fromUtf8(bytes);
    check(csv_format::parse_rows(text) == csv_reference::rows(text));

    const std::optional<QList<SessionRecord>> again = storage_csv::parse_records(written(*records));
    check(again.has_value() && *again == *records);

    // Keeping only some records keeps them in the same order.
    const auto odd_minutes = [](const SessionRecord &r) { return r.focus_minutes().value_or(0) % 2 != 0; };
    QList<SessionRecord> odd;
    std::copy_if(records->begin(), records->end(), std::back_inserter(odd), odd_minutes);
    check(storage_csv::parse_records(bytes, odd_minutes) == std::optional(odd));

    const QList<DailyStats> days = CsvStorage(QStringLiteral("/nonexistent/history.csv")).aggregate_daily(*records);
    qint64 focus_count = 0;
    for (qsizetype i = 0; i < days.size(); ++i) {
        focus_count += days[i].focus_count();
        check(i == 0 || storage_csv::compare_text(days[i - 1].date(), days[i].date()) > 0);
    }
    check(focus_count == std::count_if(records->begin(), records->end(), [](const SessionRecord &r) {
              return r.focus_minutes().has_value();
          }));
    return 0;
}
