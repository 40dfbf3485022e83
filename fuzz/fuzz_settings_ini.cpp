// Any bytes as settings.ini: the reader gives a value or "unreadable", never a crash.
#include <QByteArray>
#include <QString>

#include "zelmo_app/ini_reader.h"
#include "zelmo_app/paths_p.h"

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
        zelmo::ini::read_value(bytes, QStringLiteral("app"), QStringLiteral("DataDir"));
    if (value)
        (void)zelmo::paths::_expand_path_value(value->trimmed());
    (void)zelmo::ini::read_value(bytes, QStringLiteral("DEFAULT"), QStringLiteral("x"));
    return 0;
}
