#include "zelmo_app/storage_csv.h"
