// SPDX-License-Identifier: MIT
// zelmo, the tray program.
#include "zelmo_app/app/startup.h"

int main(int argc, char *argv[])
{
    return zelmo::run(argc, argv);
}
