#ifdef ZELMO_TRAY_MODULE
// Commands start without the GUI libraries: only the tray program, a module
// of its own, loads them.
#include "zelmo_app/command_line.h"

#include <cstdio>
#include <dlfcn.h>
#include <limits.h>
#include <string>
#include <unistd.h>

namespace {
// The module's path from the executable's own folder.
std::string tray_module_path()
{
    char exe[PATH_MAX];
    const ssize_t size = readlink("/proc/self/exe", exe, sizeof exe);
    const std::string self = size > 0 ? std::string(exe, size_t(size)) : std::string();
    return self.substr(0, self.rfind('/') + 1) + ZELMO_TRAY_MODULE;
}

// The tray program from the module, or exit status 69 with the reason.
int load_and_run_tray(int argc, char *argv[])
{
    const std::string path = tray_module_path();
    void *module = dlopen(path.c_str(), RTLD_LAZY);
    using RunTray = int (*)(int, char **);
    const auto run_tray = module ? reinterpret_cast<RunTray>(dlsym(module, "zelmo_run_tray")) : nullptr;
    if (!run_tray) {
        std::fprintf(stderr, "zelmo: cannot load the tray program %s: %s\n", path.c_str(), dlerror());
        return zelmo::command_line::EXIT_NO_TRAY_MODULE;
    }
    return run_tray(argc, argv);
}
} // namespace

int main(int argc, char *argv[])
{
    return zelmo::command_line::dispatch(argc, argv, &load_and_run_tray);
}
#else
#include "zelmo_app/app.h"

int main(int argc, char *argv[])
{
    return zelmo::run(argc, argv);
}
#endif
