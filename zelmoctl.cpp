// SPDX-License-Identifier: MIT
// zelmoctl, the command program: Qt Core and Network only, a console program everywhere.
#include "zelmo_app/control/command_line.h"

int main(int argc, char *argv[])
{
    return zelmo::command_line::run_ctl(argc, argv);
}
