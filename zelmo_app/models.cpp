#include "zelmo_app/models.h"
