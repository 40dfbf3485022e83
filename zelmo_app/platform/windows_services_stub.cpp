#include "zelmo_app/platform/windows_services.h"
