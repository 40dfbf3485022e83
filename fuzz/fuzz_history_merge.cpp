// SPDX-License-Identifier: MIT
// Any bytes as two history files that meet in a merge, such as a peer's
// journal and a conflict copy. The merge never crashes; it gives the same bytes
// whatever the order of the files; merging its result again changes nothing;
// the quick reading of a file as this program writes it agrees with the full
// reading (made to run by a byte-order mark); and every record History would
// read from the files is in the result.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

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
    return 0;
}
