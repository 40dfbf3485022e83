#include "zelmo_app/notifications.h"
