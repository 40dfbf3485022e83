#include "zelmo_app/tray.h"
