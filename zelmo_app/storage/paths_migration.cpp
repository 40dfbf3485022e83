// SPDX-License-Identifier: MIT
#include "zelmo_app/storage/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "zelmo_app/core/logging.h"
#include "zelmo_app/platform/fs_path.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/storage/file_io.h"
#include "zelmo_app/storage/paths_p.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

// The one-time takeover of an older installation's data into the app root.

namespace fs = std::filesystem;

namespace zelmo::paths {

namespace {

// The leading dot matters: user_files_state() skips such names, so a folder holding only the
// marker still counts as having no user files.
const QString MARKER_NAME = QStringLiteral(".migrated_from_legacy");

QString native_notation(const QString &path)
{
    QString out = path;
    if (platform::is_windows())
        out.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return out;
}

// Compares spelling only and resolves no links: "/a//b/" and "/a/b" match, while a link and its
// target do not. Windows also ignores case and the kind of slash.
bool same_path(const QString &a, const QString &b)
{
    if (platform::is_windows()) {
        QString x = a, y = b;
        x.replace(QLatin1Char('\\'), QLatin1Char('/'));
        y.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return QDir::cleanPath(x).compare(QDir::cleanPath(y), Qt::CaseInsensitive) == 0;
    }
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

fs::path to_fs(const QString &p)
{
    return platform::fs_path(p);
}

QString from_fs(const fs::path &p)
{
    return platform::from_fs_path(p);
}

// Whether a directory holds an entry for which `matches` holds; std::nullopt when
// it cannot be listed. Missing paths and plain files hold nothing.
template <typename Predicate>
std::optional<bool> holds_entry(const QString &p, Predicate matches)
{
    if (p.isEmpty())
        return false;
    std::error_code ec;
    const fs::path path = to_fs(p);
    if (!fs::is_directory(path, ec))
        return false;
    fs::directory_iterator it(path, ec);
    // A failed open or increment sets `ec` and ends the loop, so the check after it tells a
    // listing error from a plain end. A match found before an error still returns true.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (matches(it->path()))
            return true;
    }
    if (ec)
        return std::nullopt;
    return false;
}

// Whether a directory holds an entry not beginning with "."; std::nullopt when it
// cannot be listed.
std::optional<bool> user_files_state(const QString &p)
{
    return holds_entry(p, [](const fs::path &entry) {
        const auto name = entry.filename().native();
        return !name.empty() && name[0] != '.';
    });
}

std::vector<fs::path> list_entries(const fs::path &dir)
{
    // The listing is complete before the caller copies anything, so entries created meanwhile
    // cannot enter the walk when the destination lies inside the source. An error midway throws
    // rather than passing on a partial list.
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec)
        throw FileError("failed to list directory", from_fs(dir));
    return entries;
}

void copy_file_onto(const fs::path &src, const fs::path &target)
{
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec)
        throw FileError("failed to create directory", from_fs(target.parent_path()));
    // Overwriting lets a second candidate be copied over what a failed first one left behind.
    fs::copy_file(src, target, fs::copy_options::overwrite_existing, ec);
    if (ec)
        throw FileError("failed to copy file", from_fs(src));
    // The second call runs only if the first succeeded, so one check of `ec` covers both; the
    // timestamps below follow the same pattern.
    const fs::perms perms = fs::status(src, ec).permissions();
    if (!ec)
        fs::permissions(target, perms, ec);
    if (ec)
        throw FileError("failed to copy permissions", from_fs(target));
    const auto mtime = fs::last_write_time(src, ec);
    if (!ec)
        fs::last_write_time(target, mtime, ec);
    if (ec)
        throw FileError("failed to copy timestamps", from_fs(target));
}

// `ancestors` holds the resolved directories being copied, so a link back to one
// of them ends the copy instead of nesting without end; `dst_root` is never copied
// into itself when the destination lies inside the source.
void copy_dir_into(const fs::path &src, const fs::path &dst, const fs::path &dst_root, std::vector<fs::path> &ancestors,
                   bool top_level)
{
    std::error_code ec;
    // Links are resolved so that a directory reached by another name compares equal: with a/loop
    // pointing to a, entering a/loop yields a again, which is already in `ancestors`, and the copy
    // throws.
    const fs::path resolved = fs::canonical(src, ec);
    if (ec)
        throw FileError("failed to resolve directory", from_fs(src));
    for (const fs::path &seen : ancestors) {
        if (seen == resolved)
            throw FileError("directory links back to itself", from_fs(src));
    }
    // Listing comes before creating, so a subfolder that cannot be listed leaves no empty
    // counterpart in the destination.
    const std::vector<fs::path> entries = list_entries(src);
    fs::create_directories(dst, ec);
    if (ec || !fs::is_directory(dst, ec))
        throw FileError("failed to create directory", from_fs(dst));
    ancestors.push_back(resolved);
    for (const fs::path &entry : entries) {
        const fs::path name = entry.filename();
        if (top_level && name == ".DS_Store")
            continue;
        const fs::path target = dst / name;
        // is_directory() follows links, so a linked folder is copied as a real one. A dangling
        // link goes to copy_file_onto(), which throws and so ends the whole copy.
        if (fs::is_directory(entry, ec)) {
            // Copying /a into /a/b skips the entry b here. An empty `dst_root` means it could not
            // be resolved, and turns the check off.
            if (!dst_root.empty() && fs::canonical(entry, ec) == dst_root)
                continue;
            copy_dir_into(entry, target, dst_root, ancestors, false);
        } else {
            copy_file_onto(entry, target);
        }
    }
    // Only the chain down to the current folder is kept, so two sibling links to the same folder
    // are both copied and not taken for a loop.
    ancestors.pop_back();
}

} // namespace

void run_one_time_migration()
{
    if (platform::is_windows())
        return;
    _try_one_time_migrate_legacy_dirs(app_root_dir());
}

// A folder that cannot be listed counts as having no user files, which makes the migration pass
// over it as a source. The destination is checked through user_files_state() instead, because
// there the same failure has to stop everything.
bool _dir_has_user_files(const QString &p)
{
    const std::optional<bool> state = user_files_state(p);
    if (!state) {
        qCWarning(lcPaths, "failed to list directory %s", qUtf8Printable(shown_path(p)));
        return false;
    }
    return *state;
}

bool _looks_like_zelmo_data_dir(const QString &p)
{
    static const QStringList names = {QStringLiteral("config.json"), QStringLiteral("settings.ini"),
                                      QStringLiteral("history.csv")};
    const std::optional<bool> state = holds_entry(p, [](const fs::path &entry) {
        std::error_code type_ec;
        // A folder named config.json does not count. The separate error code keeps a failed type
        // check from being taken for a failed listing.
        return names.contains(from_fs(entry.filename())) && fs::is_regular_file(entry, type_ec);
    });
    if (!state)
        qCWarning(lcPaths, "failed to list directory %s", qUtf8Printable(shown_path(p)));
    return state.value_or(false);
}

void _safe_copy_tree(const QString &src, const QString &dst)
{
    const fs::path dst_path = to_fs(dst);
    std::error_code ec;
    // The destination has to exist before canonical() can resolve it.
    fs::create_directories(dst_path, ec);
    if (ec)
        throw FileError("failed to create directory", dst);
    const fs::path dst_root = fs::canonical(dst_path, ec);
    std::vector<fs::path> ancestors;
    copy_dir_into(to_fs(src), dst_path, ec ? fs::path() : dst_root, ancestors, true);
}

// Takes the first candidate that copies without a FileError. Such an error is logged and not
// passed on to the caller.
void _try_one_time_migrate_legacy_dirs(const QString &dst)
{
    // No usable root: nothing is written anywhere.
    if (dst.isEmpty())
        return;
    const QString marker = _join(dst, MARKER_NAME);
    if (QFileInfo::exists(marker))
        return;
    const std::optional<bool> dst_has_files = user_files_state(dst);
    if (!dst_has_files) {
        // A destination we cannot look into is left alone.
        qCWarning(lcPaths, "failed to list directory %s", qUtf8Printable(shown_path(dst)));
        return;
    }
    if (*dst_has_files)
        return;

    QStringList candidates;
    const QString xdg = _xdg_data_dir();
    // On Linux the app root is itself the XDG folder, so this adds nothing; on macOS the two
    // differ and the XDG folder is tried first.
    if (!xdg.isEmpty() && !same_path(xdg, dst))
        candidates.append(xdg);
    const QString legacy = QFileInfo(legacy_data_dir()).absoluteFilePath();
    // This folder is merely called "data" and sits beside the program, so it must hold one of the
    // known files to qualify. The XDG folder carries the application's own name and is not tested
    // this way.
    if (_looks_like_zelmo_data_dir(legacy))
        candidates.append(legacy);

    std::optional<QString> copied;
    for (const QString &candidate : std::as_const(candidates)) {
        if (!_dir_has_user_files(candidate))
            continue;
        try {
            _safe_copy_tree(candidate, dst);
            copied = candidate;
            break;
        } catch (const FileError &) {
            qCWarning(lcPaths, "failed to migrate data from %s to %s", qUtf8Printable(shown_path(candidate)),
                      qUtf8Printable(shown_path(dst)));
        }
    }
    // Without a marker, a later start looks for candidates again.
    if (!copied)
        return;

    // The marker comes last, so it stands only for a finished copy, and it records the source
    // folder. If writing it fails, the visible files just copied still stop the next call at the
    // user-files check.
    const bool written = QDir().mkpath(dst) && write_file_atomically(marker, native_notation(*copied).toUtf8());
    if (!written)
        qCWarning(lcPaths, "failed to write migration marker in %s", qUtf8Printable(shown_path(dst)));
}

} // namespace zelmo::paths
