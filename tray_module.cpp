// The tray program of the Linux zelmo, loaded by main.cpp when no command is given.
#include "zelmo_app/app.h"

extern "C" Q_DECL_EXPORT int zelmo_run_tray(int argc, char *argv[])
{
    return zelmo::run_tray(argc, argv);
}
