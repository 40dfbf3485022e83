#pragma once

#include <QList>
#include <QString>

#include "zelmo_app/models.h"

#include <optional>

namespace zelmo {

// history.csv: one row per finished phase, only ever appended to.
class CsvStorage
{
public:
    // Bound to `csv_path`, or to the default history path; nothing is touched yet.
    explicit CsvStorage(std::optional<QString> csv_path = std::nullopt);

    const QString &path() const { return _path; }

    // Takes over the legacy history if due, and creates the file with its header
    // if missing. Throws FileError when the directory or file cannot be made.
    void ensure_ready() const;
    // Throws FileError when the row cannot be written.
    void append(const SessionRecord &record) const;
    // Newest start first. Throws FileError when the file cannot be read or is not UTF-8.
    QList<SessionRecord> read_all() const;
    // Newest date first; reads the file when no records are given.
    QList<DailyStats> aggregate_daily(const std::optional<QList<SessionRecord>> &records = std::nullopt) const;

private:
    void _migrate_legacy_if_needed() const;

    QString _path;
};

} // namespace zelmo
