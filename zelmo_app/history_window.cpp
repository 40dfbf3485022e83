#include "zelmo_app/history_window.h"
