// SPDX-License-Identifier: MIT
// Any bytes as two history files that meet in a merge, such as a peer's
// journal and a conflict copy. The merge never crashes; it gives the same bytes
// whatever the order of the files; merging its result again changes nothing;
// the quick reading of a file as this program writes it agrees with the full
// reading (made to run by a byte-order mark); and every record History would
// read from the files is in the result. Read as a peer's files (conflict
// copies), only history rows come out, each once, every one of them in the
// files is there, and what was left out is counted; read as two journals, the
// result merged with them again is the same.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include "zelmo_app/storage/csv_format.h"
#include "zelmo_app/storage/file_io.h"
#include "zelmo_app/storage/storage_csv.h"
#include "zelmo_app/storage/synced_history.h"

#include <cstdint>
#include <cstdlib>

using namespace zelmo;
using synced_history::Source;

namespace {

void ignore_messages(QtMsgType, const QMessageLogContext &, const QString &) {}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The data rows of a merge's result, each as its six cells.
QList<QStringList> result_rows(const QByteArray &merged)
{
    const QString text = *decode_utf8(merged);
    csv_format::RowReader reader(text);
    check(reader.next());
    QList<QStringList> rows;
    while (reader.next()) {
        QStringList cells;
        for (const QStringView cell : reader.cells())
            cells.append(cell.toString());
        rows.append(cells);
    }
    return rows;
}

// The history rows of a peer's file as the merge reads it, and how many others.
QList<SessionRecord> history_rows(const QByteArray &file, int &others)
{
    QList<SessionRecord> records;
    const std::optional<QString> text = decode_utf8(file);
    QStringView rest = *text;
    if (rest.startsWith(QChar(0xFEFF)))
        rest = rest.mid(1);
    csv_format::RowReader rows(rest);
    if (!rows.next())
        return records;
    storage_csv::RecordReader reader(rows, storage_csv::column_places(rows.cells()),
                                     storage_csv::RecordReader::Unreadable::quiet,
                                     [&others](const QList<QStringView> &) { ++others; });
    while (std::optional<SessionRecord> record = reader.next())
        records.append(*record);
    return records;
}

void check_peer_files(const QByteArray &one, const QByteArray &two)
{
    QList<int> left_out;
    const std::optional<QByteArray> merged =
        synced_history::merged_bytes({Source{one, true}, Source{two, true}}, &left_out);
    check(merged == synced_history::merged_bytes({Source{two, true}, Source{one, true}}));
    if (!merged)
        return;
    check(synced_history::merged_bytes({Source{*merged}}) == merged);
    check(synced_history::merged_bytes({Source{*merged}, Source{one, true}, Source{two, true}}) == merged);
    // As two machines' journals: a row in both is two phases, and the result
    // merged with them again is the same.
    const std::optional<QByteArray> journals =
        synced_history::merged_bytes({Source{one, true, true}, Source{two, true, true}});
    check(journals == synced_history::merged_bytes({Source{two, true, true}, Source{one, true, true}}));
    check(synced_history::merged_bytes({Source{*journals}, Source{one, true, true}, Source{two, true, true}})
          == journals);
    QSet<QStringList> seen;
    for (const QStringList &cells : result_rows(*merged)) {
        QList<QStringView> views;
        for (const QString &cell : cells)
            views.append(cell);
        check(cells.size() == 6 && storage_csv::is_history_row(views));
        check(!seen.contains(cells));
        seen.insert(cells);
    }
    for (int i = 0; i < 2; ++i) {
        const QByteArray &file = i == 0 ? one : two;
        if (!synced_history::has_history_header(file))
            continue;
        int others = 0;
        for (const SessionRecord &record : history_rows(file, others))
            check(seen.contains(record.cells()));
        check(left_out.at(i) == others);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(ignore_messages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says where the second file begins.
    const QByteArray all = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype split = all.isEmpty() ? 0 : qsizetype(data[0]) % (all.size() + 1);
    const QByteArray one = all.left(split);
    const QByteArray two = all.mid(split);
    const std::optional<QByteArray> merged = synced_history::merged_bytes({Source{one}, Source{two}});
    check(merged == synced_history::merged_bytes({Source{two}, Source{one}}));
    if (!merged)
        return 0;
    check(synced_history::merged_bytes({Source{*merged}}) == merged);
    check(synced_history::merged_bytes({Source{*merged}, Source{one}, Source{two}}) == merged);
    if (!one.startsWith("\xEF\xBB\xBF")) {
        check(synced_history::merged_bytes({Source{one}})
              == synced_history::merged_bytes({Source{"\xEF\xBB\xBF" + one}}));
    }

    const std::optional<QList<SessionRecord>> in_result = storage_csv::parse_records(*merged);
    check(in_result.has_value());
    for (const QByteArray &file : {one, two}) {
        // A file with a header of its own: a headerless one is read by position in the merge only.
        if (!synced_history::has_history_header(file) || file.startsWith("\xEF\xBB\xBF"))
            continue;
        const std::optional<QList<SessionRecord>> records = storage_csv::parse_records(file);
        for (const SessionRecord &record : *records)
            check(in_result->contains(record));
    }
    check_peer_files(one, two);
    return 0;
}
