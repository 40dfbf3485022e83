#include "zelmo_app/settings_window.h"
