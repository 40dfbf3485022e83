// Any bytes as settings.ini: the reader gives a value or "unreadable", never a crash.
#include <QByteArray>
#include <QString>

#include "zelmo_app/paths.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Expansion of $HOME, ~ and friends stays away from the real home.
    setenv("HOME", "/nonexistent/zelmo-fuzz-home", 1);
    setenv("ZELMO_FUZZ_VAR", "value with %, $ and ~", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QString> value =
        zelmo::paths::_read_ini_value(bytes, QStringLiteral("app"), QStringLiteral("DataDir"));
    if (value)
        (void)zelmo::paths::_expand_path_value(value->trimmed());
    (void)zelmo::paths::_read_ini_value(bytes, QStringLiteral("DEFAULT"), QStringLiteral("x"));
    return 0;
}
