#include "zelmo_app/config_store.h"
