#include "zelmo_app/paths.h"
