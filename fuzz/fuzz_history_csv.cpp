// Any bytes as history.csv. The reader never crashes; it reads the same in pieces of
// any size as in one; it agrees with the plain row-by-row reading through
// from_csv_row; its records survive being written and read again; and the daily
// summary of them adds up.
#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QtGlobal>

#include "zelmo_app/storage_csv.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace zelmo;

namespace {

void ignore_messages(QtMsgType, const QMessageLogContext &, const QString &) {}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

QList<SessionRecord> plain_reading(const QString &text)
{
    const QList<QStringList> rows = storage_csv::parse_rows(text);
    QList<SessionRecord> records;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        if (rows[r].isEmpty())
            continue;
        CsvRow row;
        for (qsizetype i = 0; i < rows[0].size(); ++i) {
            if (i < rows[r].size())
                row.insert(rows[0][i], rows[r][i]);
            else
                row.remove(rows[0][i]);
        }
        try {
            const SessionRecord record = SessionRecord::from_csv_row(row);
            if (!record.date().isEmpty() && !record.start_time().isEmpty() && !record.end_time().isEmpty())
                records.append(record);
        } catch (const std::invalid_argument &) {
        }
    }
    std::stable_sort(records.begin(), records.end(), [](const SessionRecord &a, const SessionRecord &b) {
        return storage_csv::compare_text(a.start_time(), b.start_time()) > 0;
    });
    return records;
}

QByteArray written(const QList<SessionRecord> &records)
{
    QByteArray out = storage_csv::format_row(CSV_HEADER);
    for (const SessionRecord &record : records) {
        const CsvRow row = record.to_csv_row();
        QStringList cells;
        for (const QString &name : CSV_HEADER)
            cells.append(row.value(name));
        out += storage_csv::format_row(cells);
    }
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

    const std::optional<QList<SessionRecord>> in_pieces =
        storage_csv::parse_records(bytes, qsizetype(1 + size % 13));
    check(records.has_value() == in_pieces.has_value());
    if (!records)
        return 0;
    check(*records == *in_pieces);

    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom
                                                       | QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    check(!decoder.hasError());
    check(*records == plain_reading(text));

    const std::optional<QList<SessionRecord>> again = storage_csv::parse_records(written(*records));
    check(again.has_value() && *again == *records);

    const QList<DailyStats> days = CsvStorage(QStringLiteral("/nonexistent/history.csv")).aggregate_daily(*records);
    qint64 focus_count = 0;
    for (qsizetype i = 0; i < days.size(); ++i) {
        focus_count += days[i].focus_count();
        check(i == 0 || storage_csv::compare_text(days[i - 1].date(), days[i].date()) > 0);
    }
    check(focus_count == std::count_if(records->begin(), records->end(),
                                       [](const SessionRecord &r) { return r.focus_minutes().has_value(); }));
    return 0;
}
